/* The history list, its files and the completion helpers, through the GNU readline interface
 * alone. Each check prints what failed; the program exits 1 after the first group that fails. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, setenv */
#include <errno.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Failed checks in the current group. main zeroes it before each group and carries on after a
   failure, so one group's count never leaks into the next. */
static int failures = 0;
static char dir[64];

/* A failed condition is counted and execution goes on, so code that then uses a pointer needs its
   own guard. The do-while wrapper makes the macro one statement, usable as the body of an unbraced
   if or for. */
#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) {                                                      \
      fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                       \
    }                                                                   \
  } while (0)

/* A NULL entry counts as a mismatch, so a lookup that finds nothing becomes a failed check and not
   a crash. */
static int line_is(const HIST_ENTRY* e, const char* text) {
  return e && strcmp(e->line, text) == 0;
}

/* The result lives in one static buffer and holds only until the next call, so two paths can't be
   used in the same call. */
static const char* path(const char* name) {
  static char buf[128];
  snprintf(buf, sizeof buf, "%s/%s", dir, name);
  return buf;
}

static void put(const char* name, const char* text) {
  FILE* f = fopen(path(name), "w");
  fputs(text, f);
  fclose(f);
}

/* The file's bytes, or "<missing>". */
static const char* contents(const char* name) {
  static char buf[256];
  size_t n;
  FILE* f = fopen(path(name), "r");
  if (!f) return "<missing>";
  /* One byte is kept back for the terminator; a file over 255 bytes would be compared by its start
     alone. */
  n = fread(buf, 1, sizeof buf - 1, f);
  buf[n] = '\0';
  fclose(f);
  return buf;
}

/* Lifts any limit left by an earlier group before adding; otherwise old entries would be pushed
   out while the list, which must end in NULL, is loaded. */
static void fill(const char* const* lines) {
  clear_history();
  unstifle_history();
  for (; *lines; ++lines) add_history(*lines);
}

static void numbering_and_stifling(void) {
  static const char* const abc[] = {"a", "b", "c", NULL};
  int base;
  fill(abc);
  /* Saved because history_base moves later in this group, while the checks need the starting
     number. */
  base = history_base;
  CHECK(history_length == 3);
  CHECK(line_is(history_get(base), "a"));
  CHECK(line_is(history_get(base + 2), "c"));
  CHECK(history_get(base + 3) == NULL && history_get(base - 1) == NULL);
  CHECK(history_list() && line_is(history_list()[1], "b") && history_list()[3] == NULL);

  /* Stifling drops the oldest and numbers the rest anew; an add that pushes one out keeps the
   * numbers of the others. */
  stifle_history(2);
  CHECK(history_is_stifled() && history_max_entries == 2 && history_length == 2);
  /* With base 1, "b" goes from number 2 to 1 here. Adding "d" then drops "b" and raises
     history_base to 2, so "c" stays number 2 and "d" gets 3. */
  CHECK(history_base == base && line_is(history_get(base), "b"));
  add_history("d");
  CHECK(history_length == 2 && history_base == base + 1);
  CHECK(line_is(history_get(base + 1), "c") && line_is(history_get(base + 2), "d"));
  /* Lifting a limit gives back its value; with no limit set the result is negative, as the next
     check shows. */
  CHECK(unstifle_history() == 2 && !history_is_stifled());
  CHECK(unstifle_history() < 0);
  add_history("e");
  CHECK(history_length == 3);
  /* With a limit of zero an added line is not kept, yet history_list() must still return an array
     holding just its NULL terminator. */
  stifle_history(0);
  add_history("f");
  CHECK(history_length == 0 && history_list()[0] == NULL);
  clear_history();
  CHECK(history_base == 1);
}

static void browsing_and_removing(void) {
  static const char* const abc[] = {"a", "b", "c", NULL};
  HIST_ENTRY* e;
  fill(abc);
  using_history();
  /* The position starts one past the newest entry, where there is no current entry; that is why
     the first step back gives "c". */
  CHECK(where_history() == 3 && current_history() == NULL);
  CHECK(line_is(previous_history(), "c"));
  CHECK(line_is(previous_history(), "b"));
  CHECK(line_is(previous_history(), "a"));
  /* Stepping back from the oldest entry leaves the position at 0, so the following next_history()
     gives "b" and not "a". */
  CHECK(previous_history() == NULL && where_history() == 0);
  CHECK(line_is(next_history(), "b"));
  /* A position equal to the length is valid and means the end of the list; 4 and -1 fall just
     outside the range. */
  CHECK(history_set_pos(3) && next_history() == NULL);
  CHECK(!history_set_pos(4) && !history_set_pos(-1));

  /* Takes an offset from 0, not a history number: 1 means "b". The removed entry now belongs to
     the caller, who frees it below. */
  e = remove_history(1);
  CHECK(line_is(e, "b"));
  CHECK(free_history_entry(e) == NULL);
  CHECK(history_length == 2 && line_is(history_get(history_base + 1), "c"));
  CHECK(remove_history(2) == NULL && remove_history(-1) == NULL);
}

static void files(void) {
  static const char* const xy[] = {"x", "y  z", "", NULL};
  struct stat st;
  fill(xy);
  CHECK(write_history(path("h")) == 0);
  CHECK(strcmp(contents("h"), "x\ny  z\n\n") == 0);
  /* The mask keeps the nine permission bits: the file must be readable and writable by its owner
     alone. */
  CHECK(stat(path("h"), &st) == 0 && (st.st_mode & 0777) == 0600);

  clear_history();
  CHECK(read_history(path("h")) == 0);
  /* Three lines in the file give two entries, because the empty line is skipped on reading. */
  CHECK(history_length == 2 && line_is(history_get(history_base + 1), "y  z"));
  clear_history();
  /* Lines count from 0 and the end is excluded, so 1 to 2 loads just the second line. */
  CHECK(read_history_range(path("h"), 1, 2) == 0);
  CHECK(history_length == 1 && line_is(history_get(history_base), "y  z"));

  add_history("w");
  /* Appends the newest entry alone. The blank line, which was never loaded into this list, must
     survive in the file. */
  CHECK(append_history(1, path("h")) == 0);
  CHECK(strcmp(contents("h"), "x\ny  z\n\nw\n") == 0);
  CHECK(history_truncate_file(path("h"), 2) == 0);
  /* Truncation counts raw lines, blank ones included: of "x", "y  z", "" and "w", the last two
     remain. */
  CHECK(strcmp(contents("h"), "\nw\n") == 0);
  CHECK(history_truncate_file(path("h"), 5) == 0 && strcmp(contents("h"), "\nw\n") == 0);

  CHECK(read_history(path("missing")) == ENOENT);
  CHECK(write_history(path("no/such/dir")) == ENOENT);
  CHECK(history_truncate_file(path("missing"), 1) == ENOENT);

  /* A file that starts with a "#seconds" line has one before each entry. */
  put("stamped", "#1700000000\nfirst\n#1700000001\n#not a stamp\n");
  clear_history();
  CHECK(read_history(path("stamped")) == 0);
  /* Four lines give two entries: a stamp attaches to the line after it, and a "#" with no digit
     behind it is plain text. */
  CHECK(history_length == 2 && line_is(history_get(history_base + 1), "#not a stamp"));
  CHECK(strcmp(history_get(history_base)->timestamp, "#1700000000") == 0);
  put("plain", "#define x\n#42\n");
  clear_history();
  /* The first line is no stamp, so "#42" is loaded as an ordinary entry. These two entries stay in
     the list for the write to the default file below. */
  CHECK(read_history(path("plain")) == 0 && history_length == 2);

  /* No name: ~/.history. */
  setenv("HOME", dir, 1);
  CHECK(write_history(NULL) == 0 && strcmp(contents(".history"), "#define x\n#42\n") == 0);
}

static void entries_and_expansion(void) {
  static const char* const lines[] = {"alpha one", "beta two", "gamma three", NULL};
  static const struct {
    const char* in;
    int result; /* 0: nothing expanded, 1: expanded, 2: to show only, -1: no such event */
    const char* out;
  } cases[] = {
      {"plain text", 0, "plain text"},  {"!!", 1, "gamma three"},   {"x !-2 y", 1, "x beta two y"},
      {"!1", 1, "alpha one"},           {"!al", 1, "alpha one"},    {"!?two?", 1, "beta two"},
      {"^three^four", 1, "gamma four"}, {"!!:p", 2, "gamma three"}, {"! alone", 0, "! alone"},
      {"!nothing", -1, NULL},
  };
  HIST_ENTRY* old;
  HISTORY_STATE* state;
  char* out;
  size_t i;
  char want[128];
  fill(lines);
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char in[64];
    int got;
    /* history_expand takes a writable string, so the literal is copied; each input must fit in 64
       bytes. */
    strcpy(in, cases[i].in);
    out = NULL;
    got = history_expand(in, &out);
    if (got != cases[i].result) fprintf(stderr, "history_expand(\"%s\") gave %d\n", in, got);
    CHECK(got == cases[i].result);
    /* Text is expected even for the missing event. Its wording is not compared, since that case
       has a NULL in place of the output. */
    CHECK(out != NULL);
    if (cases[i].out && out) CHECK(strcmp(out, cases[i].out) == 0);
    free(out);
  }

  /* The old entry comes back to be freed; the number keeps its place. */
  old = replace_history_entry(1, "beta 2", (histdata_t)want);
  CHECK(line_is(old, "beta two"));
  if (old) free_history_entry(old);
  CHECK(line_is(history_get(history_base + 1), "beta 2") && history_length == 3);
  /* The address of want serves only as a recognisable pointer to find again in the entry; the
     buffer itself is reused further down. */
  CHECK(history_get(history_base + 1)->data == (histdata_t)want);
  CHECK(replace_history_entry(3, "x", NULL) == NULL &&
        replace_history_entry(-1, "x", NULL) == NULL);
  add_history("delta");
  /* Stamps the newest entry, so it must directly follow the add of "delta". */
  add_history_time("#1700000000");
  CHECK(strcmp(history_get(history_base + 3)->timestamp, "#1700000000") == 0);

  state = history_get_history_state();
  CHECK(state && state->length == 4 && state->entries == history_list());
  CHECK(state && (state->flags & HS_STIFLED) == 0);
  /* Only the structure is freed: its entries pointer is the live list, as checked above. */
  free(state);

  setenv("HOME", dir, 1);
  out = tilde_expand("~/x");
  snprintf(want, sizeof want, "%s/x", dir);
  CHECK(out && strcmp(out, want) == 0);
  free(out);
  out = tilde_expand("a~/x");
  CHECK(out && strcmp(out, "a~/x") == 0);
  free(out);
}

/* Between reads the line functions edit the line the next read starts with. */
static void the_line(void) {
  char* copy;
  rl_initialize();
  CHECK(rl_insert_text("hello world") == 11 && rl_point == 11 && rl_end == 11);
  CHECK(strcmp(rl_line_buffer, "hello world") == 0);
  copy = rl_copy_text(0, 5);
  CHECK(copy && strcmp(copy, "hello") == 0);
  free(copy);
  /* The range excludes its end: 5 to 11 removes the six characters of " world". */
  CHECK(rl_delete_text(5, 11) == 6 && rl_end == 5 && strcmp(rl_line_buffer, "hello") == 0);
  /* Insertion happens at the cursor, so moving it to 0 puts both ">" in front and leaves rl_point
     at 2. */
  rl_point = 0;
  rl_insert(2, '>');
  CHECK(strcmp(rl_line_buffer, ">>hello") == 0 && rl_point == 2 && rl_end == 7);
  rl_replace_line("new", 0);
  CHECK(strcmp(rl_line_buffer, "new") == 0 && rl_end == 3);
}

static int bound_calls;
static int bound(int count, int key) {
  (void)count;
  (void)key;
  ++bound_calls;
  return 0;
}

static void variables_and_bindings(void) {
  char line[64];
  CHECK(rl_readline_version == 0x0802);
  CHECK(rl_completion_query_items == 100);
  CHECK(rl_variable_bind("completion-query-items", "50") == 0 && rl_completion_query_items == 50);
  CHECK(rl_variable_value("completion-query-items") &&
        strcmp(rl_variable_value("completion-query-items"), "50") == 0);
  /* Copied into an array because rl_parse_and_bind may change the string it parses. */
  strcpy(line, "set mark-directories off");
  CHECK(rl_parse_and_bind(line) == 0);
  CHECK(rl_variable_value("mark-directories") &&
        strcmp(rl_variable_value("mark-directories"), "off") == 0);
  /* Puts back the value found at the start, this time through the variable itself. */
  rl_completion_query_items = 100;
  CHECK(rl_add_defun("vrl-test-bound", bound, -1) == 0);
  CHECK(rl_bind_key(24, bound) == 0);
  CHECK(rl_bind_key_in_map('x', bound, emacs_meta_keymap) == 0);
  strcpy(line, "\"\\C-t\": vrl-test-bound");
  CHECK(rl_parse_and_bind(line) == 0);
  CHECK(rl_get_keymap() == emacs_standard_keymap);
  CHECK(rl_get_keymap_by_name("emacs-meta") == emacs_meta_keymap);
  /* Registering and binding must not run the function. */
  CHECK(bound_calls == 0);
#ifdef VRL_LAYER
  /* A device is no history file: /dev/zero would be read until memory runs out. */
  clear_history();
  CHECK(read_history("/dev/zero") == EINVAL && history_length == 0);
  CHECK(read_history(dir) == EISDIR);
#endif
}

static const char* const* offered;
static int calls;
/* Generator for rl_completion_matches: state 0 restarts the scan, and later calls resume after the
   last match. Each match is a fresh copy because the finished array owns its strings, which
   free_all releases. */
static char* offer(const char* text, int state) {
  static int next;
  if (state == 0) next = 0;
  ++calls;
  for (; offered[next]; ++next) {
    if (strncmp(offered[next], text, strlen(text)) == 0) return strdup(offered[next++]);
  }
  return NULL;
}

static void free_all(char** m) {
  char** p;
  for (p = m; *p; ++p) free(*p);
  free(m);
}

/* Element 0 of a result is the text common to all matches, followed by the matches themselves:
   "select", "selection" and "self" give "sel" first. A single match stands alone in element 0.
   "ab" and "AB" share nothing, as case counts. */
static void completion_matches(void) {
  static const struct {
    const char* words[4];
    const char* text;
    const char* expect[5]; /* the result, up to its NULL; {NULL}: no result */
  } cases[] = {
      {{"alpha", "beta", NULL}, "g", {NULL}},
      {{"alpha", "beta", NULL}, "al", {"alpha", NULL}},
      {{"select", "selection", "self", NULL}, "se", {"sel", "select", "selection", "self", NULL}},
      {{"ab", "AB", NULL}, "", {"", "ab", "AB", NULL}},
  };
  size_t i, j;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char** m;
    offered = cases[i].words;
    calls = 0;
    m = rl_completion_matches(cases[i].text, offer);
    if (!cases[i].expect[0]) {
      /* The first call already returns NULL, so the generator must not be asked again. */
      CHECK(m == NULL && calls == 1);
      continue;
    }
    CHECK(m != NULL);
    if (!m) continue;
    for (j = 0; cases[i].expect[j]; ++j) CHECK(m[j] && strcmp(m[j], cases[i].expect[j]) == 0);
    /* j has stopped at the index of the expected terminator, so this catches surplus matches. */
    CHECK(m[j] == NULL);
    free_all(m);
  }
}

static void file_names(void) {
  char** m;
  char cwd[256];
  put("ab", "");
  put("ac", "");
  CHECK(mkdir(path("sub"), 0700) == 0);
  put("sub/inner", "");
  setenv("HOME", dir, 1);
  CHECK(getcwd(cwd, sizeof cwd) != NULL);
  /* Relative names are now looked up in the test directory. The old directory is restored at the
     end so that later steps don't run inside one that main removes. */
  CHECK(chdir(dir) == 0);
  /* Cleared first, so the check after the call proves that the completion function set it. */
  rl_filename_completion_desired = 0;
  m = rl_completion_matches("a", rl_filename_completion_function);
  CHECK(rl_filename_completion_desired == 1);
  CHECK(m && strcmp(m[0], "a") == 0 && m[1] && m[2] && m[3] == NULL);
  if (m) {
    /* Either order is accepted for the two names. */
    CHECK((strcmp(m[1], "ab") == 0 && strcmp(m[2], "ac") == 0) ||
          (strcmp(m[1], "ac") == 0 && strcmp(m[2], "ab") == 0));
    free_all(m);
  }
  m = rl_completion_matches("sub/i", rl_filename_completion_function);
  CHECK(m && strcmp(m[0], "sub/inner") == 0 && m[1] == NULL);
  if (m) free_all(m);
  /* The match keeps the "~" as typed, although HOME is used to find the directory. */
  m = rl_completion_matches("~/su", rl_filename_completion_function); /* HOME is dir */
  CHECK(m && strcmp(m[0], "~/sub") == 0 && m[1] == NULL);
  if (m) free_all(m);
  CHECK(rl_completion_matches("zz", rl_filename_completion_function) == NULL);
  CHECK(chdir(cwd) == 0);
}

int main(void) {
  static const struct {
    const char* name;
    void (*run)(void);
  } groups[] = {
      {"numbering and stifling", numbering_and_stifling},
      {"browsing and removing", browsing_and_removing},
      {"files", files},
      {"completion matches", completion_matches},
      {"file names", file_names},
      {"entries and expansion", entries_and_expansion},
      {"the line", the_line},
      {"variables and bindings", variables_and_bindings},
  };
  size_t i;
  int status = 0;
  /* mkdtemp replaces the X characters in place, so the template has to sit in a writable array. */
  strcpy(dir, "/tmp/vorododur-rl-XXXXXX");
  if (!mkdtemp(dir)) return 1;
  for (i = 0; i < sizeof groups / sizeof groups[0]; ++i) {
    failures = 0;
    groups[i].run();
    printf("%s: %s\n", groups[i].name, failures ? "FAILED" : "ok");
    if (failures) status = 1;
  }
  clear_history();
  {
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", dir);
    /* A failed cleanup also makes the program exit with 1. */
    if (system(command) != 0) status = 1;
  }
  return status;
}
