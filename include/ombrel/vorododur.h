/* vorododur: an editable input line for interactive programs on a character terminal. */
#ifndef OMBREL_VORODODUR_H
#define OMBREL_VORODODUR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define OM_API __attribute__((visibility("default")))
#else
#define OM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define OM_OK          0
#define OM_ERR_FAILED  (-1)
#define OM_ERR_INVALID (-2)
#define OM_ERR_NOMEM   (-3)
#define OM_ERR_IO      (-4)

/* Why the last om_readline returned what it did. */
#define OM_STATUS_NONE        0
#define OM_STATUS_LINE        1
#define OM_STATUS_EOF         2
#define OM_STATUS_CANCELLED   3
#define OM_STATUS_INTERRUPTED 4
#define OM_STATUS_ERROR       5

/* Key codes: 1 to 255 are the bytes themselves; ESC + ASCII letter is OM_KEY_ALT + letter. */
#define OM_KEY_UP           1000
#define OM_KEY_DOWN         1001
#define OM_KEY_LEFT         1002
#define OM_KEY_RIGHT        1003
#define OM_KEY_HOME         1004
#define OM_KEY_END          1005
#define OM_KEY_DELETE       1006
#define OM_KEY_WORD_LEFT    1007
#define OM_KEY_WORD_RIGHT   1008
#define OM_KEY_UNRECOGNIZED 1009
#define OM_KEY_PASTE_BEGIN  1010
#define OM_KEY_PASTE_END    1011
#define OM_KEY_F1           1012
#define OM_KEY_F2           1013
#define OM_KEY_F3           1014
#define OM_KEY_F4           1015
#define OM_KEY_F5           1016
#define OM_KEY_F6           1017
#define OM_KEY_F7           1018
#define OM_KEY_F8           1019
#define OM_KEY_F9           1020
#define OM_KEY_F10          1021
#define OM_KEY_CTRL_ENTER   1022
#define OM_KEY_ALT          4096

/* What a key callback asks for through its action value. */
#define OM_ACTION_DEFAULT   0
#define OM_ACTION_HANDLED   1
#define OM_ACTION_SUBMIT    2
#define OM_ACTION_CANCEL    3
#define OM_ACTION_INTERRUPT 4

typedef struct om_config {
  int32_t input_fd;  /* default 0 */
  int32_t output_fd; /* default 1 */
  int32_t left;      /* bounds, 0-based */
  int32_t top;
  int32_t width;         /* 0: follow the terminal width */
  int32_t height;        /* 0: no fixed height */
  int32_t bounded;       /* nonzero: draw inside the bounds even with height 0 */
  int32_t history_max;   /* default 100 */
  uint64_t max_line_len; /* default 4096 */
} om_config;

typedef struct om_editor om_editor;
typedef struct om_state om_state;

typedef int32_t (*om_key_fn)(om_editor* editor, int32_t key, void* user, int32_t* action);
typedef void (*om_idle_fn)(om_editor* editor, void* user);
typedef int32_t (*om_print_fn)(om_editor* editor, void* user, const char** chunk, size_t* length);

struct om_editor {
  char* (*readline)(om_editor* editor, const char* prompt);
  void (*destroy)(om_editor* editor);
  void (*free_string)(om_editor* editor, char* text);
  int32_t (*history_add)(om_editor* editor, const char* line);
  int32_t (*history_set_max_len)(om_editor* editor, int32_t max_len);
  int32_t (*history_save)(om_editor* editor, const char* path);
  int32_t (*history_load)(om_editor* editor, const char* path);
  int32_t (*set_bounds)(om_editor* editor, int32_t left, int32_t top, int32_t width,
                        int32_t height);
  int32_t (*set_screen_width)(om_editor* editor, int32_t width);
  int32_t (*set_idle_callback)(om_editor* editor, om_idle_fn fn, void* user);
  int32_t (*bind_key)(om_editor* editor, int32_t key, om_key_fn fn, void* user);
  int32_t (*insert)(om_editor* editor, const char* text);
  int32_t (*set_buffer)(om_editor* editor, const char* text);
  const char* (*buffer)(om_editor* editor);
  size_t (*cursor)(om_editor* editor);
  int32_t (*set_cursor)(om_editor* editor, size_t pos);
  int32_t (*submit)(om_editor* editor);
  int32_t (*cancel)(om_editor* editor);
  int32_t (*print_above)(om_editor* editor, om_print_fn producer, void* user);
  int32_t (*last_readline_status)(om_editor* editor);
  const char* (*last_error)(om_editor* editor);
  om_state* state;
};

OM_API void om_config_init(om_config* config);
OM_API om_editor* om_create(void);
OM_API om_editor* om_create_with_config(const om_config* config);

/* Reads one line: edited on a terminal, read plainly when input_fd is not one or when the TERM
 * environment variable is exactly "dumb" (the one variable the library reads; the prompt is then
 * written as it is and the terminal's own line discipline edits). Keys typed ahead are kept for
 * the next call. Called from a callback of the same editor's readline in progress, it returns
 * NULL at once with "readline already in progress" in om_last_error and changes nothing of the
 * readline in progress, which goes on. */
OM_API char* om_readline(om_editor* editor, const char* prompt);
/* Called from a callback of the editor's own readline in progress, the destruction is deferred:
 * that readline ends as cancelled and frees the editor before it returns NULL. Called from an
 * om_print_above producer outside a readline, it waits until the print is done. The handle must
 * not be used after the call, in the callback either. */
OM_API void om_destroy(om_editor* editor);
OM_API void om_free_string(om_editor* editor, char* text);
OM_API int32_t om_history_add(om_editor* editor, const char* line);
OM_API int32_t om_history_set_max_len(om_editor* editor, int32_t max_len);
OM_API int32_t om_history_save(om_editor* editor, const char* path);
OM_API int32_t om_history_load(om_editor* editor, const char* path);
OM_API int32_t om_set_bounds(om_editor* editor, int32_t left, int32_t top, int32_t width,
                             int32_t height);
OM_API int32_t om_set_screen_width(om_editor* editor, int32_t width);
OM_API int32_t om_set_idle_callback(om_editor* editor, om_idle_fn fn, void* user);
OM_API int32_t om_bind_key(om_editor* editor, int32_t key, om_key_fn fn, void* user);
OM_API int32_t om_insert(om_editor* editor, const char* text);
OM_API int32_t om_set_buffer(om_editor* editor, const char* text);
OM_API const char* om_buffer(om_editor* editor);
OM_API size_t om_cursor(om_editor* editor);
OM_API int32_t om_set_cursor(om_editor* editor, size_t pos);
OM_API int32_t om_submit(om_editor* editor);
OM_API int32_t om_cancel(om_editor* editor);
OM_API int32_t om_print_above(om_editor* editor, om_print_fn producer, void* user);
OM_API int32_t om_last_readline_status(om_editor* editor);
OM_API const char* om_last_error(om_editor* editor);

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_VORODODUR_H */
