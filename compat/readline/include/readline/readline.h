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
