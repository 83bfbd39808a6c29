/* Built against the installed Debian packages: reads lines, keeps them in the history, writes the
 * history to the file named by its argument, and says why reading stopped. */
#include <ombrel/vorododur.h>
#include <stdio.h>

int main(int argc, char** argv) {
  om_editor* editor = om_create();
  char* line;
  if (!editor || argc != 2) return 1;
  while ((line = om_readline(editor, "deb> ")) != NULL) {
    printf("line:%s\n", line);
    if (om_history_add(editor, line) != OM_OK) return 1;
    om_free_string(editor, line);
  }
  printf("status:%d\n", (int)om_last_readline_status(editor));
  if (om_history_save(editor, argv[1]) != OM_OK) return 1;
  om_destroy(editor);
  return 0;
}
