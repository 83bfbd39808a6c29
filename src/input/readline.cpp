// The readline driver: plain input off a terminal, else the editing loop and its endings.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>

#include "clock.h"
#include "history/history.h"
#include "input/input.h"
#include "render/render.h"
#include "text/text.h"

namespace {

// Long enough for a busy machine or a slow link: a late answer is dropped and the frame guesses.
// Only a terminal that never answers waits it out, once a size.
constexpr int OM_READLINE_REPORT_WAIT_MS = 1000;
// While keys keep coming, a frame at least this often: often enough to show progress, seldom
// enough that a flood of keys costs its keys, not its frames.
constexpr int64_t OM_READLINE_FRAME_WAIT_MS = 100;
// The idle tick: a tenth of a second without a byte, and as often while bytes keep coming.
constexpr int64_t OM_READLINE_TICK_MS = 100;
// A tick this long after the last came late: the process was stopped in between (or starved),
// and whoever had the terminal meanwhile may have changed its modes. Ticks come at most two tick
// waits apart otherwise: a key just before one puts the next off by one more.
constexpr int64_t OM_READLINE_LATE_MS = 2 * OM_READLINE_TICK_MS + 50;
// Of a quiet prompt's ticks, one in this many looks at the modes in place of the size: a change
// made while the process ran on (another program's, or a stop too short to tell by the clock) is
// still seen within a few tenths of a second, and a resize within two ticks.
constexpr int OM_READLINE_MODES_EVERY = 3;
// An idle callback that returns within this long leaves the size its tick asked fresh enough for
// the frame after it: a resize in between is the race every frame runs between its query and its
// write, which the next tick's query tells.
constexpr int64_t OM_READLINE_SIZE_FRESH_MS = 5;

struct om_readline_call {
  om_editor* editor;
  om_state* st;
  const char* prompt;  // the call's prompt, "> " for null
  om_history_search record;
  om_key_reader keys;
  bool frame_waiting = false;     // keys have come with more waiting since the last frame
  int64_t frame_waits_since = 0;  // the first of them (ms)
  int64_t ticked_at = 0;          // when the last idle tick ran (ms)
  int quiet_ticks = 0;            // ticks since the modes were last looked at
  // Something may show differently from the last frame: a key, a callback, the modes taken back,
  // a signal, a size other than the one it was drawn at. A tick with none of these draws nothing.
  bool frame_owed = false;
  // The size the tick just asked, for the frame that follows it in the same pass.
  bool sized = false;
  om_terminal_question asked{};
};

// A host callback runs: a readline called from it finds this one in progress.
struct om_readline_in_callback {
  om_driver* driver;
  explicit om_readline_in_callback(om_driver* d) : driver(d) { driver->in_callback = true; }
  ~om_readline_in_callback() { driver->in_callback = false; }
  om_readline_in_callback(const om_readline_in_callback&) = delete;
  om_readline_in_callback& operator=(const om_readline_in_callback&) = delete;
};

const char* om_readline_prompt_to_draw(const om_readline_call& call) {
  if (call.record.searching && call.record.search_prompt) return call.record.search_prompt;
  return call.prompt;
}

void om_readline_restore_terminal(om_state* st) {
  st->driver.prompt = nullptr;
  om_mode_paste_off(st);
  om_mode_raw_off(st);
}

void om_readline_forget_line(om_readline_call& call) {
  om_state* st = call.st;
  om_history_search_release(&call.record);
  om_history_browse_end(&st->history);
  om_buf_clear(&st->line);
}

// An ending in an error, from any point of the call; the last frame is left where it was drawn.
char* om_readline_fail(om_readline_call& call) {
  om_state* st = call.st;
  st->driver.editing = false;
  om_readline_restore_terminal(st);
  om_readline_forget_line(call);  // releases the search record too
  st->last.status = OM_STATUS_ERROR;
  return nullptr;
}

// The last frame stays on screen and the cursor goes below it.
bool om_readline_last_frame(om_readline_call& call) {
  return om_render_apply(call.st, call.prompt) == 0 && om_render_finish(call.st) == 0;
}

char* om_readline_accept(om_readline_call& call) {
  om_state* st = call.st;
  st->driver.editing = false;
  om_buf_move(&st->line, st->line.len);
  om_history_search_release(&call.record);
  if (!om_readline_last_frame(call)) return om_readline_fail(call);
  om_readline_restore_terminal(st);
  char* copy = om_memory_strdup(st->line.buf);
  st->last.status = copy ? OM_STATUS_LINE : OM_STATUS_ERROR;
  om_readline_forget_line(call);
  return copy;
}

char* om_readline_give_up(om_readline_call& call, int32_t status) {
  om_state* st = call.st;
  st->driver.editing = false;
  om_buf_move(&st->line, st->line.len);
  if (om_history_search_cancel(&st->line, &st->last, &call.record) != OM_OK) {
    return om_readline_fail(call);
  }
  if (!om_readline_last_frame(call)) return om_readline_fail(call);
  om_readline_restore_terminal(st);
  om_readline_forget_line(call);
  st->last.status = status;
  return nullptr;
}

// The line stays in the buffer, so the host can still read what was typed.
char* om_readline_interrupt(om_readline_call& call) {
  om_state* st = call.st;
  st->driver.editing = false;
  om_history_search_release(&call.record);
  (void)om_render_clear_active(call.st);  // the signal comes whether or not the erase worked
  om_readline_restore_terminal(st);
  st->last.status = OM_STATUS_INTERRUPTED;
  raise(SIGINT);
  return nullptr;
}

// The terminal is asked what render needs to know of it before the next frame. One that does not
// answer in time costs that wait once a size; the frame then takes the safe guess.
// The size once the answers are in, which the next frame takes.
om_terminal_question om_readline_ask_terminal(om_readline_call& call,
                                              const om_terminal_question& question) {
  om_state* st = call.st;
  unsigned char answers[256];
  auto ask = [&](const om_terminal_question& q) {
    size_t n = 0;
    if (om_write_all(st->io.output_fd, q.bytes, q.len) == 0)
      n = om_key_take_answers(&call.keys, OM_READLINE_REPORT_WAIT_MS, q.reports, answers,
                              sizeof answers);
    return n;
  };
  om_terminal_size size = om_terminal_note_answers(st, answers, ask(question));
  const om_terminal_question then = om_terminal_question_then(st, size);
  if (then.bytes) size = om_terminal_note_trace(st, answers, ask(then));
  return {nullptr, 0, 0, size, false};
}

// The terminal asked whatever is due, by one size query that the frame shares.
om_terminal_question om_readline_size(om_readline_call& call) {
  const om_terminal_question question = om_terminal_question_due(call.st);
  return question.bytes ? om_readline_ask_terminal(call, question) : question;
}

// A frame, at the size the tick of this pass asked or at one asked now.
bool om_readline_draw(om_readline_call& call) {
  const om_terminal_question size = call.sized ? call.asked : om_readline_size(call);
  call.sized = false;
  if (om_render_apply_at(call.st, om_readline_prompt_to_draw(call), size) != 0) return false;
  call.frame_owed = false;
  return true;
}

// The library installs no signal handler, so it learns of a stop and a continue (or of anyone
// else changing the modes) only by looking: at every tick, after a signal, and after a callback,
// which may have suspended the process itself. What the screen shows then is unknown.
bool om_readline_take_back(om_readline_call& call) {
  int r = om_mode_take_back(call.st);
  if (r <= 0) return r == 0;
  om_tty_raw_began(&call.keys.tty);
  om_render_store_clear(call.st);  // the next frame is drawn whole where the cursor stands
  call.frame_owed = true;
  return true;
}

// A wait a signal cut short is a tick too: the signal's handler may have left a request for the
// idle callback to act on (cancel on SIGTERM, say), and it is served now, not a quiet tenth of a
// second later, which a stream of keys would put off for ever.
//
// A quiet tick costs one system call besides its wait: the size query, which tells a resize and
// serves the frame when one is owed, or on one tick in OM_READLINE_MODES_EVERY the look at the
// modes in its place. A late tick or a signal looks at both. With an idle callback the modes are
// looked at after it, which may do what a stop does, and the frame after it takes the size asked
// before it, unless the callback took long enough for that size to be stale.
om_readline_ending om_readline_idle_tick(om_readline_call& call, int read_errno) {
  om_state* st = call.st;
  const bool signalled = read_errno == EINTR;
  if (signalled) {
    errno = 0;
    read_errno = 0;
    call.frame_owed = true;  // the signal's handler may have changed what is shown
  }
  if (read_errno == EIO) {  // a hung-up terminal ends up here
    om_store_error(st, "terminal closed");
    return om_readline_ending::error;
  }
  if (read_errno != 0) {
    om_store_error(st, "failed to read terminal input");
    return om_readline_ending::error;
  }
  const int64_t now = om_clock_ms();
  const bool late = now - call.ticked_at > OM_READLINE_LATE_MS;
  call.ticked_at = now;
  const bool backstop = ++call.quiet_ticks >= OM_READLINE_MODES_EVERY;
  // Before the callback too after a stop, so that it prints in the modes it expects.
  const bool modes_first = late || signalled || (backstop && !st->driver.idle_fn);
  if (modes_first) {
    call.quiet_ticks = 0;
    if (!om_readline_take_back(call)) return om_readline_ending::error;
  }
  // The size is asked unless this tick looked at the modes alone: before the callback, which may
  // print above the prompt, and never skipped while tmux may still be telling a resize late.
  if (!modes_first || late || signalled || call.frame_owed || st->driver.idle_fn ||
      st->terminal.resized_ms != 0) {
    call.asked = om_readline_size(call);
    call.sized = true;
    if (!call.asked.size_as_drawn) call.frame_owed = true;
  }
  if (st->driver.idle_fn) {
    {
      om_readline_in_callback guard(&st->driver);
      st->driver.idle_fn(call.editor, st->driver.idle_user);
    }
    // What the callback did is unknown: it may have printed or changed the line, so a frame
    // follows; one that took a tick or more may have stopped the process or run another program
    // on the terminal. The size asked before it serves that frame when it came back at once and
    // the terminal is as the last frame, its own print above included, was drawn at that size.
    const int64_t took = om_clock_ms() - now;
    const om_terminal& t = st->terminal;
    call.sized = call.sized && took < OM_READLINE_SIZE_FRESH_MS && call.asked.size_as_drawn &&
                 t.resized_ms == 0 && t.drawn_cols == call.asked.size.cols &&
                 t.drawn_rows == call.asked.size.rows;
    call.frame_owed = true;
    if (call.quiet_ticks >= OM_READLINE_MODES_EVERY || took >= OM_READLINE_TICK_MS) {
      call.quiet_ticks = 0;
      if (!om_readline_take_back(call)) return om_readline_ending::error;
    }
  }
  if (st->driver.submit_requested) return om_readline_ending::accept;
  if (st->driver.cancel_requested) return om_readline_ending::cancel;
  return om_readline_ending::none;
}

om_readline_ending om_readline_key(om_readline_call& call, const om_key& key) {
  om_state* st = call.st;
  int32_t action = OM_ACTION_DEFAULT;
  if (const om_binding* b = om_input_binding(st, key.code)) {
    // Copied first: the callback may rebind or unbind its own entry.
    om_key_fn fn = b->fn;
    void* user = b->user;
    action = OM_ACTION_HANDLED;
    int32_t failed;
    {
      om_readline_in_callback guard(&st->driver);
      failed = fn(call.editor, key.code, user, &action);
    }
    if (failed != 0) {
      om_store_error(st, "key callback failed");
      return om_readline_ending::error;
    }
    if (!om_readline_take_back(call)) return om_readline_ending::error;
  }
  // A request made by the callback wins over its action value.
  if (st->driver.submit_requested) {
    om_history_search_release(&call.record);
    return om_readline_ending::accept;
  }
  if (st->driver.cancel_requested) {
    (void)om_history_search_cancel(&st->line, &st->last, &call.record);  // the ending cancels again
    return om_readline_ending::cancel;
  }
  switch (action) {
  case OM_ACTION_HANDLED:
    om_key_give_back(&call.keys, key);  // a lead byte consumed leaves its continuations as keys
    return om_readline_ending::none;
  case OM_ACTION_SUBMIT:
    om_history_search_release(&call.record);
    return om_readline_ending::accept;
  case OM_ACTION_CANCEL:
    (void)om_history_search_cancel(&st->line, &st->last, &call.record);
    return om_readline_ending::cancel;
  case OM_ACTION_INTERRUPT:
    return om_readline_ending::interrupt;
  default:
    break;
  }
  // A paste begins as a command would, once no binding took its key; in a search too, where its
  // text goes to the pattern: read as keys, a line break in it would take the line found.
  if (key.code == OM_KEY_PASTE_BEGIN) {
    call.keys.in_paste = true;
    return om_readline_ending::none;
  }
  return om_command_run(call.st, &call.record, call.prompt, key);
}

// One group of a paste: inserted as it is, or dropped whole when it does not fit.
om_readline_ending om_readline_paste(om_readline_call& call, bool* redraw) {
  om_state* st = call.st;
  om_paste group = om_key_read_paste(&call.keys);
  switch (group.kind) {
  case om_paste_kind::nothing: {
    const om_readline_ending ending = om_readline_idle_tick(call, errno);
    *redraw = call.frame_owed;
    return ending;
  }
  case om_paste_kind::end:
    call.frame_owed = true;
    return om_readline_ending::none;
  case om_paste_kind::text:
    break;
  }
  call.frame_owed = true;
  if (call.record.searching) {
    // The pattern takes the paste's characters as if typed, and none of its controls.
    if (group.bytes[0] < 0x20 || group.bytes[0] == 0x7f) return om_readline_ending::none;
    if (call.record.pattern_len + group.len > st->line.max_len) {
      om_store_error(st, "line exceeds configured maximum length");
      return om_readline_ending::none;
    }
    if (om_history_search_append(&call.record, &st->last,
                                 reinterpret_cast<const char*>(group.bytes), group.len) != OM_OK ||
        om_history_search_refresh(&st->history, &st->line, &st->last, &call.record, false) !=
            OM_OK) {
      return om_readline_ending::error;
    }
    *redraw = !om_tty_waiting(&call.keys.tty);
    return om_readline_ending::none;
  }
  if (group.len <= st->line.max_len - st->line.len) {
    if (om_buf_type(&st->line, &st->last, reinterpret_cast<const char*>(group.bytes), group.len) !=
        OM_OK)
      return om_readline_ending::error;
  }
  *redraw = !om_tty_waiting(&call.keys.tty);  // more of the paste waits: the frame waits for it
  return om_readline_ending::none;
}

// Whether the frame may wait for input that is already there: more of it waits, and a frame has
// been drawn within the last 100 ms, so that a long burst still shows its progress. A key typed
// alone finds nothing waiting and is drawn, as it always was.
bool om_readline_frame_may_wait(om_readline_call& call) {
  if (!om_tty_waiting(&call.keys.tty)) {
    call.frame_waiting = false;
    return false;
  }
  if (!call.frame_waiting) {
    call.frame_waiting = true;
    call.frame_waits_since = om_clock_ms();
    return true;
  }
  if (om_clock_ms() - call.frame_waits_since < OM_READLINE_FRAME_WAIT_MS) return true;
  call.frame_waiting = false;
  return false;
}

// One read and what it leads to; *redraw is cleared for a key or paste group with more input
// waiting, so a burst is drawn once it runs dry (a burst of keys also every tenth of a second
// while it lasts) instead of once per key.
om_readline_ending om_readline_pass(om_readline_call& call, bool* redraw) {
  *redraw = true;
  call.sized = false;
  if (call.keys.in_paste) return om_readline_paste(call, redraw);
  om_key key = om_key_read(&call.keys);
  // A NUL read is a tick too, whatever errno an earlier call left.
  if (key.code == 0) {
    const om_readline_ending ending = om_readline_idle_tick(call, key.taken > 0 ? 0 : errno);
    *redraw = call.frame_owed;
    return ending;
  }
  call.frame_owed = true;
  *redraw = !om_readline_frame_may_wait(call);
  return om_readline_key(call, key);
}

// Keys that keep coming put off the tick that no byte brings: it is due again once a tenth of a
// second has passed since the last, asked before a frame (a burst draws one at least as often).
bool om_readline_tick_due(const om_readline_call& call) {
  return om_clock_ms() - call.ticked_at >= OM_READLINE_TICK_MS;
}

char* om_readline_loop(om_readline_call& call) {
  for (;;) {
    bool redraw = true;
    om_readline_ending ending = om_readline_pass(call, &redraw);
    if (ending == om_readline_ending::none && redraw && om_readline_tick_due(call))
      ending = om_readline_idle_tick(call, 0);
    switch (ending) {
    case om_readline_ending::none:
      break;
    case om_readline_ending::accept:
      return om_readline_accept(call);
    case om_readline_ending::eof:
      return om_readline_give_up(call, OM_STATUS_EOF);
    case om_readline_ending::cancel:
      return om_readline_give_up(call, OM_STATUS_CANCELLED);
    case om_readline_ending::interrupt:
      return om_readline_interrupt(call);
    case om_readline_ending::error:
      return om_readline_fail(call);
    }
    if (redraw && !om_readline_draw(call)) return om_readline_fail(call);
  }
}

// A terminal that shows escape sequences as text (an editor's shell buffer, some consoles) says so
// with TERM=dumb, the one environment variable the library reads.
bool om_readline_dumb_terminal() {
  const char* term = getenv("TERM");
  return term && strcmp(term, "dumb") == 0;
}

// The modes on and the line empty: 0, or -1 with the failed step's message and the modes as
// they were. What the terminal holds once raw mode is on came cooked, and is counted before
// bracketed paste is switched on: a program that waits for that switch to type (a test, a script
// driving the terminal) may type at once, raw, and its line feeds are Ctrl-J, not Enter.
int om_readline_begin(om_state* st, om_tty* tty) {
  if (om_mode_raw_on(st) == 0 && om_buf_reserve(&st->line, &st->last, 1) == OM_OK) {
    om_tty_raw_began(tty);
    om_buf_clear(&st->line);
    if (om_mode_paste_on(st) == 0) return 0;
  }
  om_mode_raw_off(st);
  return -1;
}

char* om_readline_run(om_editor* editor, om_state* st, const char* prompt) {
  st->last.status = OM_STATUS_NONE;
  const char* p = prompt ? prompt : "> ";
  if (!isatty(st->io.input_fd)) return om_plain_readline(st);
  if (om_readline_dumb_terminal()) {
    // The terminal's own line discipline edits; someone reads it, so the prompt is written. A
    // terminal that cannot take it fails the read that follows.
    (void)om_write_all(st->io.output_fd, p, strlen(p));
    return om_plain_readline(st);
  }
  om_readline_call call{editor, st, p, {}, {om_tty_of(&st->io)}};
  if (om_readline_begin(st, &call.keys.tty) != 0) {
    st->last.status = OM_STATUS_ERROR;
    return nullptr;
  }
  om_history_search_reset(&call.record);
  om_history_browse_end(&st->history);
  st->driver.cancel_requested = false;
  st->driver.editing = true;
  st->driver.submit_requested = false;
  om_render_store_clear(st);
  st->driver.prompt = p;
  call.ticked_at = om_clock_ms();
  if (om_render_apply(st, p) != 0) return om_readline_fail(call);
  return om_readline_loop(call);
}

}  // namespace

bool om_readline_in_progress(om_state* st, const void* caller) {
  om_driver& d = st->driver;
  if (!d.in_call) return false;
  // A host may call in from another thread while its callback waits on it (the readline layer's
  // editor thread does): a jump leaves no other thread, so that readline still runs.
  if (!pthread_equal(pthread_self(), d.call_thread)) return true;
  // Only from a callback, and so deeper on the stack (which grows down) than the readline's entry:
  // a later readline from where the host called the first is at the same depth.
  if (d.in_callback && std::less<const void*>{}(caller, d.call_frame)) return true;
  // The readline was left by a jump (siglongjmp out of a signal handler or a callback) and never
  // returned. Its search record went with its stack.
  d.in_call = false;
  d.in_callback = false;
  d.editing = false;
  d.prompt = nullptr;
  om_history_browse_end(&st->history);
  om_mode_paste_off(st);
  om_mode_raw_off(st);  // the host's own modes, saved when it began
  return false;
}

char* om_readline_slot(om_editor* editor, const char* prompt) {
  om_state* st = om_state_of(editor);
  if (!st) return nullptr;
  // Called from a callback of the readline in progress, it would empty that readline's line,
  // switch its modes off and overwrite its status: the outer one goes on as it was instead.
  const char entry = 0;
  if (om_readline_in_progress(st, &entry)) {
    om_store_error(st, "readline already in progress");
    return nullptr;
  }
  st->driver.in_call = true;
  st->driver.call_frame = &entry;
  st->driver.call_thread = pthread_self();
  char* line = om_readline_run(editor, st, prompt);
  st->driver.in_call = false;
  if (st->driver.destroy_requested) {
    // om_destroy from a callback, deferred to here: nothing uses the state after this.
    free(line);
    editor->destroy(editor);
    return nullptr;
  }
  return line;
}
