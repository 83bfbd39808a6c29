/* Built against an installed vorododur with pkg-config: echoes each line it reads. */
#include <ombrel/vorododur.h>
#include <stdio.h>

int main(void) {
  om_editor* editor = om_create();
  char* line;
  if (!editor) return 1;
  while ((line = om_readline(editor, "c> ")) != NULL) {
    printf("c:%s\n", line);
    om_free_string(editor, line);
  }
  om_destroy(editor);
  return 0;
}
