// The layer's few dealings with descriptors and the editor's byte sinks, in one place.
#ifndef VORODODUR_READLINE_IO_H
#define VORODODUR_READLINE_IO_H

#include <ombrel/vorododur.h>
#include <stddef.h>

#include <string_view>

namespace vrl {

// Writes all of bytes, retrying when a signal interrupts the write; 0, or the errno value of the
// write that failed.
int write_all(int fd, std::string_view bytes);

// Makes *buffer (malloc'd, *room bytes) hold at least need bytes, doubling from 256; aborts when
// memory runs out, as GNU readline does.
void grow(char** buffer, size_t* room, size_t need);

// The columns of the terminal on rl_outstream (stdout when null), 80 when it has none.
int terminal_width();

// Writes text above the prompt in one om_print_above.
void print_above(om_editor* editor, std::string_view text);

}  // namespace vrl

#endif  // VORODODUR_READLINE_IO_H
