/* What the three benchmark hosts share: the command line and how the line is handed back.
 *
 *   HOST RESULT_FILE [--history FILE] [--history-max N] [--history-unused] [--max-line-len N]
 *        [--idle-hook]
 *
 * The host reads one line with the prompt "> " and writes its bytes, without a terminator, to
 * RESULT_FILE. Exit status 0: a line came; 3: the editor returned none; 2: bad usage or setup.
 * --history loads FILE (one entry per line, oldest first) through the editor's own history call
 * before the line is read, into a history of N entries (default 100,000); with --history-unused
 * the lines are read and not added, which is the baseline of a load. --idle-hook sets the
 * editor's hook for a wait without a key to a function that does nothing (libedit has none). */
#ifndef VORODODUR_BENCH_HOST_COMMON_H
#define VORODODUR_BENCH_HOST_COMMON_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HOST_PROMPT "> "

struct host_args {
  const char* result_path;
  const char* history_path;
  int history_max;                 /* entries the history keeps */
  int history_unused;              /* read the history file, add nothing */
  unsigned long long max_line_len; /* 0: the editor's default */
  int idle_hook;                   /* an idle hook that does nothing */
};

static int host_parse(int argc, char** argv, struct host_args* args) {
  int i;
  memset(args, 0, sizeof *args);
  if (argc < 2) return -1;
  args->result_path = argv[1];
  args->history_max = 100000;
  for (i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--history") == 0 && i + 1 < argc) {
      args->history_path = argv[++i];
    } else if (strcmp(argv[i], "--history-max") == 0 && i + 1 < argc) {
      args->history_max = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--history-unused") == 0) {
      args->history_unused = 1;
    } else if (strcmp(argv[i], "--max-line-len") == 0 && i + 1 < argc) {
      args->max_line_len = strtoull(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--idle-hook") == 0) {
      args->idle_hook = 1;
    } else {
      return -1;
    }
  }
  return 0;
}

/* Calls add(entry, user) for each line of the history file, or nothing with unused set; 0, or
 * -1 when it cannot be read. */
static int host_each_history_line(const struct host_args* args, void (*add)(const char*, void*),
                                  void* user) {
  FILE* f = fopen(args->history_path, "r");
  char* line = NULL;
  size_t cap = 0;
  ssize_t n;
  if (!f) return -1;
  while ((n = getline(&line, &cap, f)) >= 0) {
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    if (!args->history_unused) add(line, user);
  }
  free(line);
  fclose(f);
  return 0;
}

static int host_write_result(const char* path, const char* line, size_t length) {
  FILE* f = fopen(path, "wb");
  if (!f) return -1;
  if (length && fwrite(line, 1, length, f) != length) {
    fclose(f);
    return -1;
  }
  return fclose(f) == 0 ? 0 : -1;
}

#endif
