/* vorododur-readline: the GNU history interface that line-reading programs use. Installed as
 * <vorododur/readline/history.h>; see readline.h for the include path. */
#ifndef VORODODUR_READLINE_HISTORY_H
#define VORODODUR_READLINE_HISTORY_H

#if defined(__GNUC__)
#define VRL_API __attribute__((visibility("default")))
#else
#define VRL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* histdata_t;

typedef struct _hist_entry {
  char* line;
  char* timestamp; /* "" unless the history file had one */
  histdata_t data;
} HIST_ENTRY;

/* The list: add_history keeps every line until stifle_history caps it. Up, Down and Ctrl-R in
 * readline browse its newest 10000 entries. */
VRL_API void using_history(void);
VRL_API void add_history(const char* line);
VRL_API void clear_history(void);
VRL_API void stifle_history(int max);
VRL_API int unstifle_history(void); /* the old cap; negative when there was none */
VRL_API int history_is_stifled(void);
VRL_API HIST_ENTRY* remove_history(int which); /* free it with free_history_entry */
VRL_API histdata_t free_history_entry(HIST_ENTRY* entry);

/* Access: history_get counts from history_base, the others from 0. */
VRL_API HIST_ENTRY* history_get(int offset);
VRL_API HIST_ENTRY** history_list(void); /* NULL-terminated; the library's own array */
VRL_API int where_history(void);
VRL_API int history_set_pos(int pos);
VRL_API HIST_ENTRY* current_history(void);
VRL_API HIST_ENTRY* previous_history(void);
VRL_API HIST_ENTRY* next_history(void);

VRL_API extern int history_length;
VRL_API extern int history_base;        /* 1 */
VRL_API extern int history_max_entries; /* the cap while stifled */

/* Files: one entry a line (blank lines are skipped when read); NULL names ~/.history. 0 on success,
 * otherwise an errno value. */
VRL_API int read_history(const char* filename);
VRL_API int read_history_range(const char* filename, int from, int to); /* to -1: the end */
VRL_API int write_history(const char* filename);
VRL_API int append_history(int nelements, const char* filename);
VRL_API int history_truncate_file(const char* filename, int nlines);

typedef struct _hist_state {
  HIST_ENTRY** entries;
  int offset;
  int length;
  int size;
  int flags; /* HS_STIFLED */
} HISTORY_STATE;
#define HS_STIFLED 0x01

VRL_API void add_history_time(const char* timestamp); /* for the newest entry */
/* The old entry, for free_history_entry; NULL when which is out of range. */
VRL_API HIST_ENTRY* replace_history_entry(int which, const char* line, histdata_t data);
VRL_API HISTORY_STATE* history_get_history_state(void); /* malloc'd: free it */
VRL_API int history_total_bytes(void);
/* "!!", "!n", "!-n", "!string", "!?string?" and "^old^new": 0 when nothing was expanded, 1 when
 * something was, -1 on an error (the message in *output), 2 when the line is only to be shown. */
VRL_API int history_expand(char* string, char** output);
VRL_API extern int history_write_timestamps; /* 0; 1: write_history writes "#seconds" lines */
VRL_API extern char history_comment_char;

#ifdef __cplusplus
}
#endif

#endif /* VORODODUR_READLINE_HISTORY_H */
