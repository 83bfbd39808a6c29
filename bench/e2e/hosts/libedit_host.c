/* Benchmark host: one line read through libedit's own interface (el_gets), emacs bindings. */
#include <histedit.h>
#include <locale.h>

#include "host_common.h"

static char* prompt_fn(EditLine* el) {
  (void)el;
  /* The prompt callback must return a plain char*, so the cast drops the const of the literal. */
  return (char*)HOST_PROMPT;
}

/* main hands its History to host_each_history_line as user, and it comes back here once per line;
   ev is required by the call but not looked at. */
static void add_entry(const char* line, void* user) {
  HistEvent ev;
  history((History*)user, &ev, H_ENTER, line);
}

int main(int argc, char** argv) {
  struct host_args args;
  EditLine* el;
  History* hist;
  HistEvent ev;
  const char* line;
  int count = 0;
  size_t n;
  int rc;
  if (host_parse(argc, argv, &args) != 0) {
    fprintf(
        stderr,
        "usage: %s RESULT_FILE [--history FILE] [--history-max N] [--history-unused] [--max-line-len N] [--idle-hook]\n",
        argv[0]);
    return 2;
  }
  setlocale(LC_ALL, "");
  el = el_init(argv[0], stdin, stdout, stderr);
  hist = history_init();
  if (!el || !hist) {
    fprintf(stderr, "cannot create an editor\n");
    return 2;
  }
  /* The size is set before the load below, so the limit already applies while entries go in. */
  history(hist, &ev, H_SETSIZE, args.history_max);
  el_set(el, EL_EDITOR, "emacs");
  el_set(el, EL_PROMPT, prompt_fn);
  el_set(el, EL_HIST, history, hist);
  if (args.history_path && host_each_history_line(&args, add_entry, hist) != 0) {
    fprintf(stderr, "cannot read %s\n", args.history_path);
    return 2;
  }
  line = el_gets(el, &count);
  if (!line) {
    fprintf(stderr, "no line\n");
    history_end(hist);
    el_end(el);
    return 3;
  }
  /* An empty line arrives as "\n": n goes from 1 to 0, an empty result is written and the status
     is still 0, unlike the NULL case above. */
  n = strlen(line);
  if (n && line[n - 1] == '\n') --n; /* el_gets keeps the newline */
  /* The line lives in the editor's own buffer, so it has to be written out before el_end. */
  rc = host_write_result(args.result_path, line, n) == 0 ? 0 : 2;
  history_end(hist);
  el_end(el);
  return rc;
}
