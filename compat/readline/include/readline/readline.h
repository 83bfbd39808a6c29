/* vorododur-readline: the part of the GNU readline interface that line-reading programs use,
 * on top of vorododur. Installed as <vorododur/readline/readline.h>; with
 * -I<includedir>/vorododur (pkg-config vorododur-readline) a program's own
 * #include <readline/readline.h> finds it. */
#ifndef VORODODUR_READLINE_READLINE_H
#define VORODODUR_READLINE_READLINE_H

#include <stdio.h>

#if defined(__GNUC__)
#define VRL_API __attribute__((visibility("default")))
#else
#define VRL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes between these two in a prompt take no room on the screen (colour sequences); they are
 * left out of the prompt drawn. */
#define RL_PROMPT_START_IGNORE '\001'
#define RL_PROMPT_END_IGNORE   '\002'

typedef char* rl_compentry_func_t(const char* text, int state);
typedef char** rl_completion_func_t(const char* text, int start, int end);

/* Reads a line with editing; the result is malloc'd (free it), NULL at end of input. */
VRL_API char* readline(const char* prompt);

/* Calls entry(text, 0), entry(text, 1), ... until it returns NULL. The result holds the common
 * prefix of the matches first, then the matches, then NULL; NULL when nothing matched. */
VRL_API char** rl_completion_matches(const char* text, rl_compentry_func_t* entry);
/* The entries of the directory named in text whose names start with the rest of text. */
VRL_API char* rl_filename_completion_function(const char* text, int state);

/* The line being edited, while a completion function runs; after readline, the line read. */
VRL_API extern char* rl_line_buffer;
VRL_API extern int rl_point;
VRL_API extern int rl_end;

VRL_API extern const char* rl_readline_name; /* "other" */
VRL_API extern FILE* rl_instream;            /* NULL: stdin */
VRL_API extern FILE* rl_outstream;           /* NULL: stdout */

/* Tab: called first with the word before the cursor and its byte range in rl_line_buffer. When
 * it returns NULL and leaves rl_attempted_completion_over 0, rl_completion_entry_function (NULL:
 * file names) completes the word instead. Each Tab sets the four ints after the word breaks
 * back to the values shown, so a completion function changes them for its own call alone. */
VRL_API extern rl_completion_func_t* rl_attempted_completion_function;
VRL_API extern rl_compentry_func_t* rl_completion_entry_function;
VRL_API extern const char* rl_basic_word_break_characters; /* " \t\n\"\\'`@$><=;|&{(" */
VRL_API extern char* rl_completer_word_break_characters;   /* NULL: the basic ones */
VRL_API extern int rl_attempted_completion_over;           /* 0 */
VRL_API extern int rl_completion_append_character;         /* ' ', after a single match; 0: none */
VRL_API extern int rl_completion_suppress_append;          /* 0 */
VRL_API extern int rl_filename_completion_desired;         /* 0; 1: a directory gets '/' instead */
VRL_API extern int rl_ignore_completion_duplicates;        /* 1 */
VRL_API extern int rl_sort_completion_matches;             /* 1 */

/* The rest of GNU readline's interface that programs in the field use. Where the editor cannot
 * do what GNU readline does, the call does the nearest thing and says so here. */
typedef int rl_command_func_t(int count, int key);
typedef int rl_hook_func_t(void);
typedef int rl_getc_func_t(FILE* stream);
typedef void rl_voidfunc_t(void);
typedef void rl_vintfunc_t(int);
typedef char* rl_quote_func_t(char* text, int match_type, char* quote_pointer);
typedef char* rl_dequote_func_t(char* text, int quote_char);
typedef int rl_compignore_func_t(char** matches);
typedef void rl_compdisp_func_t(char** matches, int count, int longest);
typedef int rl_linebuf_func_t(char* line, int index);
typedef int rl_icppfunc_t(char** name);
typedef char* rl_cpvfunc_t(void);

typedef struct _keymap_entry {
  char type;
  rl_command_func_t* function;
} KEYMAP_ENTRY;
#define KEYMAP_SIZE 257
#define ISFUNC      0
#define ISKMAP      1
#define ISMACR      2
typedef KEYMAP_ENTRY KEYMAP_ENTRY_ARRAY[KEYMAP_SIZE];
typedef KEYMAP_ENTRY* Keymap;
/* Binding in these reaches the editor for single keys: the standard map's keys and the meta
 * map's Alt with a letter. Entries written into the arrays directly are not seen. */
VRL_API extern KEYMAP_ENTRY_ARRAY emacs_standard_keymap;
VRL_API extern KEYMAP_ENTRY_ARRAY emacs_meta_keymap;
VRL_API extern KEYMAP_ENTRY_ARRAY emacs_ctlx_keymap;
VRL_API extern KEYMAP_ENTRY_ARRAY vi_movement_keymap;

#define RL_STATE_NONE        0x0000000
#define RL_STATE_INITIALIZED 0x0000002
#define RL_STATE_TERMPREPPED 0x0000004
#define RL_STATE_READCMD     0x0000008
#define RL_STATE_DISPATCHING 0x0000020
#define RL_STATE_COMPLETING  0x0004000
#define RL_STATE_SIGHANDLER  0x0008000
#define RL_STATE_DONE        0x2000000
#define RL_STATE_EOF         0x8000000
VRL_API extern unsigned long rl_readline_state;

VRL_API extern int rl_readline_version;        /* 0x0802 */
VRL_API extern const char* rl_library_version; /* "8.2" */
VRL_API extern const char* rl_terminal_name;   /* NULL: TERM */
VRL_API extern char* rl_prompt;                /* the prompt of the readline in progress */
VRL_API extern char* rl_display_prompt;
VRL_API extern int rl_already_prompted; /* kept, not used */
VRL_API extern int rl_done;             /* set by a bound function: the line ends */
VRL_API extern int rl_eof_found;
VRL_API extern char* rl_executing_keyseq;
VRL_API extern rl_command_func_t* rl_last_func;
VRL_API extern int rl_catch_signals;  /* kept; Ctrl-C reaches the program as SIGINT */
VRL_API extern int rl_catch_sigwinch; /* kept; the editor follows resizes itself */

/* Hooks: the startup and pre-input hooks run before each read (text they insert is the line the
 * read starts with); the event hook runs at each idle tick of the editor, about ten times a
 * second. */
VRL_API extern rl_hook_func_t* rl_startup_hook;
VRL_API extern rl_hook_func_t* rl_pre_input_hook;
VRL_API extern rl_hook_func_t* rl_event_hook;
/* Read by rl_read_key only: the editor reads its descriptor itself. */
VRL_API extern rl_getc_func_t* rl_getc_function;
VRL_API extern rl_voidfunc_t* rl_redisplay_function;
VRL_API extern rl_vintfunc_t* rl_prep_term_function;
VRL_API extern rl_voidfunc_t* rl_deprep_term_function;

VRL_API int rl_initialize(void);
VRL_API int rl_read_init_file(const char* filename); /* NULL: INPUTRC, ~/.inputrc, /etc/inputrc */
VRL_API int rl_parse_and_bind(char* line);
VRL_API int rl_variable_bind(const char* name, const char* value);
VRL_API char* rl_variable_value(const char* name);
VRL_API void rl_variable_dumper(int readable);
VRL_API void rl_macro_dumper(int readable);
VRL_API void rl_dump_functions(int readable);

VRL_API int rl_add_defun(const char* name, rl_command_func_t* function, int key);
VRL_API int rl_add_funmap_entry(const char* name, rl_command_func_t* function);
VRL_API int rl_bind_key(int key, rl_command_func_t* function);
VRL_API int rl_bind_key_in_map(int key, rl_command_func_t* function, Keymap map);
VRL_API int rl_bind_keyseq(const char* keyseq, rl_command_func_t* function);
VRL_API int rl_generic_bind(int type, const char* keyseq, char* data, Keymap map);
VRL_API Keymap rl_get_keymap(void);
VRL_API void rl_set_keymap(Keymap map);
VRL_API Keymap rl_make_bare_keymap(void);
VRL_API char* rl_get_keymap_name(Keymap map);
VRL_API Keymap rl_get_keymap_by_name(const char* name);
VRL_API int rl_set_keymap_name(const char* name, Keymap map);

/* The line: inside a bound function, an event hook or a completion function they edit the line
 * on the screen; between reads, the line the next read starts with. */
VRL_API int rl_insert(int count, int key);
VRL_API int rl_insert_close(int count, int key);
VRL_API int rl_insert_text(const char* text);
VRL_API int rl_delete_text(int start, int end);
VRL_API int rl_kill_text(int start, int end); /* no kill ring: the text is deleted */
VRL_API int rl_kill_full_line(int count, int key);
VRL_API char* rl_copy_text(int start, int end);
VRL_API void rl_replace_line(const char* text, int clear_undo);
VRL_API int rl_begin_undo_group(void);
VRL_API int rl_end_undo_group(void);
VRL_API int rl_complete(int count, int key);
VRL_API int rl_newline(int count, int key);
VRL_API int rl_abort(int count, int key);
VRL_API int rl_get_previous_history(int count, int key);
VRL_API int rl_discard_argument(void);
VRL_API int rl_refresh_line(int count, int key);
VRL_API int rl_ding(void);

/* A byte from rl_stuff_char's queue, else one read with rl_getc_function (from the descriptor
 * itself: keys the editor has already taken are not seen again). */
VRL_API int rl_read_key(void);
VRL_API int rl_stuff_char(int c);
VRL_API int rl_clear_pending_input(void);

/* The editor draws the line again after each callback by itself: these redraw nothing. */
VRL_API void rl_redisplay(void);
VRL_API int rl_forced_update_display(void);
VRL_API int rl_on_new_line(void);
VRL_API int rl_crlf(void);
VRL_API void _rl_erase_entire_line(void);
/* A message is printed above the line while a read is in progress. */
VRL_API int rl_message(const char* format, ...);
VRL_API int rl_clear_message(void);
VRL_API void rl_save_prompt(void);
VRL_API void rl_restore_prompt(void);
VRL_API int rl_set_prompt(const char* prompt); /* for the next read */
VRL_API int rl_expand_prompt(char* prompt);

VRL_API void rl_prep_terminal(int meta);
VRL_API void rl_deprep_terminal(void);
VRL_API int rl_reset_terminal(const char* name);
VRL_API void rl_resize_terminal(void);
VRL_API void rl_set_screen_size(int rows, int columns); /* what rl_get_screen_size answers */
VRL_API void rl_get_screen_size(int* rows, int* columns);
VRL_API void rl_reset_screen_size(void);

/* After a signal handler that left readline with a jump: the terminal back in the program's
 * modes, the line and pending input dropped. */
VRL_API void rl_free_line_state(void);
VRL_API void rl_cleanup_after_signal(void);
VRL_API void rl_reset_after_signal(void);
VRL_API int rl_pending_signal(void);
VRL_API int rl_check_signals(void);

/* Completion, beyond the functions above. */
VRL_API extern const char* rl_completer_quote_characters;
VRL_API extern const char* rl_basic_quote_characters;
VRL_API extern const char* rl_filename_quote_characters;
VRL_API extern const char* rl_special_prefixes;
VRL_API extern rl_quote_func_t* rl_filename_quoting_function;
VRL_API extern rl_dequote_func_t* rl_filename_dequoting_function;
VRL_API extern rl_linebuf_func_t* rl_char_is_quoted_p;
VRL_API extern rl_compignore_func_t* rl_ignore_some_completions_function;
VRL_API extern rl_icppfunc_t* rl_directory_completion_hook;
VRL_API extern rl_cpvfunc_t* rl_completion_word_break_hook;
/* Called in place of the list when several candidates are found; what it prints to rl_outstream
 * is printed above the line. */
VRL_API extern rl_compdisp_func_t* rl_completion_display_matches_hook;
VRL_API extern int rl_completion_query_items; /* 100: ask before listing more */
VRL_API extern int rl_completion_type;
VRL_API extern int rl_completion_suppress_quote;
VRL_API extern int rl_filename_quoting_desired;
VRL_API extern int rl_erase_empty_line;
VRL_API char* rl_username_completion_function(const char* text, int state);
VRL_API char* tilde_expand(const char* text);
VRL_API int _rl_qsort_string_compare(char** a, char** b);
VRL_API extern int _rl_print_completions_horizontally;
VRL_API extern int _rl_mark_modified_lines;
VRL_API extern int _rl_horizontal_scroll_mode;
VRL_API extern int _rl_echoing_p;
VRL_API extern int _rl_completion_prefix_display_length;
VRL_API extern int _rl_complete_mark_directories;
/* The callback interface, for programs with an event loop of their own. After
 * rl_callback_handler_install the prompt is drawn and the line is edited on its own thread; the
 * program calls rl_callback_read_char whenever rl_instream is readable, and the handler gets the
 * line read (malloc'd, NULL at end of input) on the program's thread, with the terminal in its
 * own modes again. The prompt is drawn anew after the handler unless it removed or installed
 * one. rl_callback_handler_remove ends a line still being edited, leaving it on the screen. */
typedef void rl_vcpfunc_t(char* line);
VRL_API void rl_callback_handler_install(const char* prompt, rl_vcpfunc_t* handler);
VRL_API void rl_callback_read_char(void);
VRL_API void rl_callback_handler_remove(void);
VRL_API void rl_callback_sigcleanup(void); /* nothing to clean: the editor keeps no such state */

#ifdef __cplusplus
}
#endif

#endif /* VORODODUR_READLINE_READLINE_H */
