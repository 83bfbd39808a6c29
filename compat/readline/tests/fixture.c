/* A program written for GNU readline: its own words on Tab, file names after "file ", only
 * empty strings after "empty ", 100000 words after "many ", a function of its own on Ctrl-T, a
 * history file, and a prompt with a colour sequence marked as taking no room; with
 * FIXTURE_PREFILL set, a startup hook puts "pre" in each line. After each line it prints what its
 * completion function last saw. With FIXTURE_JUMP set, its SIGINT handler jumps back to the loop,
 * as calc's and psql's do. */
#define _POSIX_C_SOURCE 200809L /* strdup, sigsetjmp */
#include <readline/history.h>
#include <readline/readline.h>
#include <setjmp.h>
#include <signal.h>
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

static char* empty_generator(const char* text, int state) {
  (void)text;
  return state < 2 ? strdup("") : NULL;
}

static char* many_generator(const char* text, int state) {
  char word[16];
  (void)text;
  if (state >= 100000) return NULL;
  snprintf(word, sizeof word, "w%05d", state);
  return strdup(word);
}

/* Ctrl-T: "[T]" at the cursor, and the cursor back before it. */
static int mark(int count, int key) {
  (void)count;
  (void)key;
  rl_insert_text("[T]");
  rl_point -= 3;
  return 0;
}

static int prefill(void) {
  rl_insert_text("pre");
  return 0;
}

static sigjmp_buf back_to_loop;

static void jump(int sig) {
  (void)sig;
  siglongjmp(back_to_loop, 1);
}

static char** attempt(const char* text, int start, int end) {
  snprintf(seen, sizeof seen, "text=%s start=%d end=%d line=%s point=%d", text, start, end,
           rl_line_buffer, rl_point);
  if (strncmp(rl_line_buffer, "file ", 5) == 0) return NULL; /* file names: no entry function */
  rl_attempted_completion_over = 1;
  if (strncmp(rl_line_buffer, "none ", 5) == 0) return NULL;
  if (strncmp(rl_line_buffer, "tight ", 6) == 0) rl_completion_append_character = '\0';
  if (strncmp(rl_line_buffer, "empty ", 6) == 0)
    return rl_completion_matches(text, empty_generator);
  if (strncmp(rl_line_buffer, "many ", 5) == 0) return rl_completion_matches(text, many_generator);
  return rl_completion_matches(text, word_generator);
}

int main(int argc, char** argv) {
  const char* history_file = argc > 1 ? argv[1] : NULL;
  char* line;
  rl_readline_name = "fixture";
  rl_attempted_completion_function = attempt;
  if (history_file) read_history(history_file);
  rl_bind_key(20, mark);
  if (getenv("FIXTURE_PREFILL")) rl_startup_hook = prefill;
  if (getenv("FIXTURE_JUMP")) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = jump;
    sigaction(SIGINT, &sa, NULL);
    if (sigsetjmp(back_to_loop, 1)) printf("jumped\n");
  }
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
