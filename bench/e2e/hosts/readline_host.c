/* Benchmark host: one line read through GNU readline, bracketed paste on (readline 8's default,
 * set here as well so that an inputrc cannot turn it off). */
#include <locale.h>
#include <readline/history.h>
#include <readline/readline.h>

#include "host_common.h"

static void add_entry(const char* line, void* user) {
  (void)user;
  add_history(line);
}

static int idle_nothing(void) {
  return 0;
}

int main(int argc, char** argv) {
  struct host_args args;
  char* line;
  int rc;
  if (host_parse(argc, argv, &args) != 0) {
    fprintf(
        stderr,
        "usage: %s RESULT_FILE [--history FILE] [--history-max N] [--history-unused] [--max-line-len N] [--idle-hook]\n",
        argv[0]);
    return 2;
  }
  setlocale(LC_ALL, "");
  using_history();
  if (args.history_path) stifle_history(args.history_max);
  rl_variable_bind("enable-bracketed-paste", "on");
  if (args.history_path && host_each_history_line(&args, add_entry, NULL) != 0) {
    fprintf(stderr, "cannot read %s\n", args.history_path);
    return 2;
  }
  if (args.idle_hook) rl_event_hook = idle_nothing;
  line = readline(HOST_PROMPT);
  if (!line) {
    fprintf(stderr, "no line\n");
    return 3;
  }
  rc = host_write_result(args.result_path, line, strlen(line)) == 0 ? 0 : 2;
  free(line);
  return rc;
}
