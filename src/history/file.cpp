// The history file: one escaped entry per line, replaced whole on save, decoded byte by byte on
// load.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "history/history.h"

namespace {

struct om_free_deleter {
  void operator()(char* p) const { free(p); }
};
using om_heap_text = std::unique_ptr<char, om_free_deleter>;

struct om_file_closer {
  void operator()(FILE* f) const { (void)fclose(f); }  // error paths only; success closes by hand
};
using om_file = std::unique_ptr<FILE, om_file_closer>;

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int OM_LINK_HOPS = 40;

// dir (its first dir_len bytes), then a and b; null when out of memory.
om_heap_text om_file_concat(const char* dir, size_t dir_len, const char* a, const char* b) {
  size_t na = strlen(a), nb = strlen(b);
  auto* out = static_cast<char*>(malloc(dir_len + na + nb + 1));
  if (!out) return nullptr;
  memcpy(out, dir, dir_len);
  memcpy(out + dir_len, a, na);
  memcpy(out + dir_len + na, b, nb + 1);
  return om_heap_text(out);
}

// The file a path names once its symbolic links are followed, also when that file does not exist
// yet: the replacement must be made beside the real file, or the rename would replace the link.
om_heap_text om_file_resolve(const char* path) {
  om_heap_text cur(strdup(path));
  for (int hop = 0; cur && hop < OM_LINK_HOPS; ++hop) {
    struct stat sb;
    if (lstat(cur.get(), &sb) != 0 || !S_ISLNK(sb.st_mode)) return cur;
    char link[PATH_MAX];
    ssize_t n = readlink(cur.get(), link, sizeof link - 1);
    if (n < 0) return cur;
    link[n] = '\0';
    const char* slash = strrchr(cur.get(), '/');
    if (link[0] == '/' || !slash) {
      cur.reset(strdup(link));
    } else {  // relative to the directory holding the link
      cur = om_file_concat(cur.get(), static_cast<size_t>(slash - cur.get() + 1), link, "");
    }
  }
  return cur;
}

// A temporary file that removes itself unless it has been renamed into place.
struct om_temp_file {
  om_heap_text path;
  bool placed = false;
  om_temp_file() = default;
  om_temp_file(const om_temp_file&) = delete;
  om_temp_file& operator=(const om_temp_file&) = delete;
  ~om_temp_file() {
    if (path && !placed) (void)unlink(path.get());  // a leftover is all that could go wrong
  }
};

// Creates "<dir>/.<name>.XXXXXX" exclusively with mode 0600; -1 when it cannot.
int om_file_make_temp(const char* target, om_temp_file& temp) {
  const char* slash = strrchr(target, '/');
  size_t dir_len = slash ? static_cast<size_t>(slash - target + 1) : 0;
  om_heap_text pattern = om_file_concat(target, dir_len, ".", target + dir_len);
  if (!pattern) return -1;
  om_heap_text full = om_file_concat(pattern.get(), strlen(pattern.get()), ".XXXXXX", "");
  if (!full) return -1;
  int fd = mkstemp(full.get());
  if (fd < 0) return -1;
  temp.path = std::move(full);
  return fd;
}

// Writes every entry, escaped, oldest first; false when a byte cannot be written.
bool om_file_write_entries(const om_state* st, FILE* out) {
  for (int32_t i = 0; i < st->history.len; ++i) {
    for (const char* p = om_history_entry(&st->history, i); *p; ++p) {
      int r;
      if (*p == '\\') {
        r = putc_unlocked('\\', out) == EOF ? EOF : putc_unlocked('\\', out);
      } else if (*p == '\n') {
        r = putc_unlocked('\\', out) == EOF ? EOF : putc_unlocked('n', out);
      } else {
        r = putc_unlocked(*p, out);
      }
      if (r == EOF) return false;
    }
    if (putc_unlocked('\n', out) == EOF) return false;
  }
  return true;
}

// Reads bytes until the first EOF and then keeps reporting EOF, so that a read error ends the
// load as the end of the file would, without a later byte slipping through.
struct om_file_reader {
  FILE* in;
  bool ended = false;
  int next() {
    if (ended) return EOF;
    int c = getc_unlocked(in);
    if (c == EOF) ended = true;
    return c;
  }
  void unread(int c) {
    if (c != EOF) (void)ungetc(c, in);  // one byte of push-back is always granted
  }
};

enum om_line_end {
  OM_LINE_DONE,
  OM_LINE_OVERLONG,
  OM_LINE_NONE
};

// Skips raw bytes up to and including the next line feed: an overlong line is not decoded.
void om_file_skip_line(om_file_reader& r) {
  int c;
  while ((c = r.next()) != EOF && c != '\n') {
  }
}

// Decodes one line into line (room for max bytes and the NUL) and reports how it ended.
om_line_end om_file_read_line(om_file_reader& r, char* line, size_t max) {
  size_t n = 0;
  int c = r.next();
  if (c == EOF) return OM_LINE_NONE;
  for (; c != EOF && c != '\n'; c = r.next()) {
    char bytes[2];
    size_t count = 1;
    bytes[0] = static_cast<char>(c);
    if (c == '\r') {
      int d = r.next();
      if (d == '\n') break;  // CR LF ends the line
      r.unread(d);
      bytes[0] = '\n';
    } else if (c == '\\') {
      int d = r.next();
      if (d == 'n') {
        bytes[0] = '\n';
      } else if (d != '\\' && d != EOF) {  // an unknown pair stays as it was, a line feed too
        bytes[1] = static_cast<char>(d);
        count = 2;
      }
    }
    if (count > max - n) {
      om_file_skip_line(r);
      return OM_LINE_OVERLONG;
    }
    memcpy(line + n, bytes, count);
    n += count;
  }
  line[n] = '\0';
  return OM_LINE_DONE;
}

}  // namespace

int32_t om_history_save_slot(om_editor* editor, const char* path) {
  om_state* st = om_state_of(editor);
  if (!st || !path) return OM_ERR_INVALID;
  om_heap_text target = om_file_resolve(path);
  struct stat sb;
  // Only a regular file is replaced; a device or a directory must never be renamed over.
  bool usable = target && (stat(target.get(), &sb) != 0 || S_ISREG(sb.st_mode));
  om_temp_file temp;
  int fd = usable ? om_file_make_temp(target.get(), temp) : -1;
  if (fd < 0) {
    om_store_error(st, "failed to open history file for writing");
    return OM_ERR_IO;
  }
  // The umask may have narrowed mkstemp's mode; the file is private whatever the old one was.
  if (fchmod(fd, 0600) != 0) {
    (void)close(fd);
    om_store_error(st, "failed to set history file permissions");
    return OM_ERR_IO;
  }
  om_file out(fdopen(fd, "w"));
  if (!out) {
    (void)close(fd);
    om_store_error(st, "failed to open history file for writing");
    return OM_ERR_IO;
  }
  if (!om_file_write_entries(st, out.get())) {
    out.reset();
    om_store_error(st, "failed to write history file");
    return OM_ERR_IO;
  }
  // The bytes must be on disk before the rename makes them the history.
  if (fflush(out.get()) != 0 || fsync(fileno(out.get())) != 0 || fclose(out.release()) != 0 ||
      rename(temp.path.get(), target.get()) != 0) {
    om_store_error(st, "failed to close history file");
    return OM_ERR_IO;
  }
  temp.placed = true;
  return OM_OK;
}

int32_t om_history_load_slot(om_editor* editor, const char* path) {
  om_state* st = om_state_of(editor);
  if (!st || !path) return OM_ERR_INVALID;
  om_file in(fopen(path, "r"));
  struct stat sb;
  // A device such as /dev/zero would be read for ever; a pipe ends when its writer closes.
  if (!in || fstat(fileno(in.get()), &sb) != 0 || !(S_ISREG(sb.st_mode) || S_ISFIFO(sb.st_mode))) {
    om_store_error(st, "failed to open history file for reading");
    return OM_ERR_IO;
  }
  size_t max = st->line.max_len;  // the one buffer's bound for the whole file
  om_heap_text line(static_cast<char*>(malloc(max + 1)));
  if (!line) {
    om_store_error(st, "out of memory while loading history");
    return OM_ERR_NOMEM;
  }
  int32_t pending = OM_OK;
  om_file_reader reader{in.get()};
  for (;;) {
    om_line_end end = om_file_read_line(reader, line.get(), max);
    if (end == OM_LINE_NONE) break;
    if (end == OM_LINE_OVERLONG) {
      om_store_error(st, "history entry exceeds configured maximum length");
      pending = OM_ERR_INVALID;
      continue;
    }
    if (om_history_add_slot(editor, line.get()) != OM_OK) return OM_ERR_FAILED;  // message kept
  }
  line.reset();
  bool read_error = ferror(in.get()) != 0;
  bool close_error = fclose(in.release()) != 0;
  if (read_error) {
    om_store_error(st, "failed to read history file");
    return OM_ERR_IO;
  }
  if (close_error) {
    om_store_error(st, "failed to close history file");
    return OM_ERR_IO;
  }
  return pending;
}
