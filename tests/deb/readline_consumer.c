/* A GNU readline program built against the installed readline layer: reads lines into the
 * history and lists it at the end. */
#include <readline/history.h>
#include <readline/readline.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char* line;
  int i;
  using_history();
  while ((line = readline("rl> ")) != NULL) {
    if (*line) add_history(line);
    free(line);
  }
  for (i = 0; i < history_length; i++) printf("history:%s\n", history_get(history_base + i)->line);
  return 0;
}
