/* A program written for GNU readline: its own words on Tab, file names after "file ", a
 * history file, and a prompt with a colour sequence marked as taking no room. After each line
 * it prints what its completion function last saw. */
#define _POSIX_C_SOURCE 200809L /* strdup */
#include <readline/history.h>
#include <readline/readline.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const words[] = {"select", "selection", "self", "delete", "drop", NULL};
static char seen[512];

static char* word_generator(const char* text, int state) {
  static int next;
  static size_t len;
  if (state == 0) {
    next = 0;
    len = strlen(text);
  }
  while (words[next]) {
    const char* w = words[next++];
    if (strncmp(w, text, len) == 0) return strdup(w);
  }
  return NULL;
}

static char** attempt(const char* text, int start, int end) {
  snprintf(seen, sizeof seen, "text=%s start=%d end=%d line=%s point=%d", text, start, end,
           rl_line_buffer, rl_point);
  if (strncmp(rl_line_buffer, "file ", 5) == 0) return NULL; /* file names: no entry function */
  rl_attempted_completion_over = 1;
  if (strncmp(rl_line_buffer, "none ", 5) == 0) return NULL;
  if (strncmp(rl_line_buffer, "tight ", 6) == 0) rl_completion_append_character = '\0';
  return rl_completion_matches(text, word_generator);
}

int main(int argc, char** argv) {
  const char* history_file = argc > 1 ? argv[1] : NULL;
  char* line;
  rl_readline_name = "fixture";
  rl_attempted_completion_function = attempt;
  if (history_file) read_history(history_file);
  while ((line = readline("\001\033[1m\002fx>\001\033[0m\002 ")) != NULL) {
    printf("got [%s] %s\n", line, seen);
    seen[0] = '\0';
    if (*line) add_history(line);
    free(line);
  }
  if (history_file) {
    stifle_history(3);
    if (write_history(history_file) != 0) return 1;
  }
  printf("bye with %d entries\n", history_length);
  return 0;
}
