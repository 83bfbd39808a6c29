// vorododur for C++17: an owning editor over the C interface. Header-only; adds no symbol to the
// library. The library's failures are values (a result, a status), and no exception crosses into
// the library: a handler that throws fails the read. The one exception that leaves this header is
// std::bad_alloc, when memory runs out for a std::string, a std::function or a binding's entry:
// from constructing an editor or create(), read and read_line (the copy of the line), last_error,
// bind and on_idle (the handler and its entry), and any member whose result carries a message.
// The noexcept members only call C. Nothing owned leaks when an allocation throws. It adds no
// process-wide behaviour: signals stay the program's (the README shows how a host leaves on
// SIGTERM with the terminal restored).
#ifndef OMBREL_VORODODUR_HPP
#define OMBREL_VORODODUR_HPP

#include <ombrel/vorododur.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ombrel {

// Why the last read returned what it did.
enum class status : int32_t {
  none = OM_STATUS_NONE,
  line = OM_STATUS_LINE,
  eof = OM_STATUS_EOF,
  cancelled = OM_STATUS_CANCELLED,
  interrupted = OM_STATUS_INTERRUPTED,
  error = OM_STATUS_ERROR,
};

// What a key binding asks the editor to do after it ran.
enum class action : int32_t {
  builtin = OM_ACTION_DEFAULT,  // run the key's own command as if nothing were bound
  handled = OM_ACTION_HANDLED,  // the key is consumed
  submit = OM_ACTION_SUBMIT,
  cancel = OM_ACTION_CANCEL,
  interrupt = OM_ACTION_INTERRUPT,
};

// The outcome of an operation: a result code of the C interface and the editor's message.
struct [[nodiscard]] result {
  int32_t code = OM_OK;
  // When the code is not OM_OK, the message this operation stored, or empty when it stores none
  // (submit or cancel outside a read, binding key 0, an editor that is not valid). Never the
  // text an earlier failure left, which last_error() still gives.
  std::string message;
  explicit operator bool() const noexcept { return code == OM_OK; }
};

// What one read gave: the accepted line, or nothing with the reason in status.
struct read_result {
  std::optional<std::string> line;
  ombrel::status status = ombrel::status::none;
};

class editor;
using key_handler = std::function<action(editor&, int32_t key)>;
using idle_handler = std::function<void(editor&)>;

// Members are named after the C functions without om_, but for read and read_line
// (om_readline), last_status (om_last_readline_status), bind and unbind (om_bind_key, unbind
// with no handler), on_idle (om_set_idle_callback) and history_max (om_history_set_max_len).
// The constructors and create() stand for om_create_with_config, the destructor for om_destroy,
// get() gives the handle for the C functions.
class editor {
 public:
  // An editor with the default configuration; check valid() before use, or use create().
  editor() : editor(nullptr) {}
  explicit editor(const om_config& config) : editor(&config) {}

  // An editor that is valid, or nothing when the library refuses the configuration.
  static std::optional<editor> create() {
    std::optional<editor> made(std::in_place);
    if (!made->valid()) made.reset();
    return made;
  }
  static std::optional<editor> create(const om_config& config) {
    std::optional<editor> made(std::in_place, config);
    if (!made->valid()) made.reset();
    return made;
  }

  editor(const editor&) = delete;
  editor& operator=(const editor&) = delete;
  editor(editor&& other) noexcept
      : hooks_(std::move(other.hooks_)), handle_(std::move(other.handle_)) {
    if (hooks_) hooks_->self = this;
  }
  editor& operator=(editor&& other) noexcept {
    // The old handle goes first: it holds pointers into the old hooks.
    handle_ = std::move(other.handle_);
    hooks_ = std::move(other.hooks_);
    if (hooks_) hooks_->self = this;
    return *this;
  }
  ~editor() = default;

  bool valid() const noexcept { return handle_ != nullptr; }
  om_editor* get() const noexcept { return handle_.get(); }

  // The accepted line, or nothing; last_status() says why nothing came.
  [[nodiscard]] std::optional<std::string> read(const char* prompt = "> ") {
    std::unique_ptr<char, line_deleter> line(om_readline(get(), prompt), line_deleter{get()});
    if (!line) return std::nullopt;
    return std::string(line.get());
  }
  [[nodiscard]] std::optional<std::string> read(const std::string& prompt) {
    return read(prompt.c_str());
  }

  // The line and, with it, why the read ended.
  [[nodiscard]] read_result read_line(const char* prompt = "> ") {
    read_result r;
    r.line = read(prompt);
    r.status = last_status();
    return r;
  }
  [[nodiscard]] read_result read_line(const std::string& prompt) {
    return read_line(prompt.c_str());
  }

  status last_status() const noexcept {
    return static_cast<status>(om_last_readline_status(get()));
  }
  std::string last_error() const {
    const char* text = om_last_error(get());
    return text ? text : "";
  }

  // The handler is kept by this object; a handler that throws fails the readline. The entry is
  // allocated before the library is told, and a refused binding is undone before the message is
  // copied, so a throw leaves the key as it was.
  result bind(int32_t key, key_handler handler) {
    if (!hooks_ || key == 0) return quiet(OM_ERR_INVALID);  // 0 is never bound
    if (!handler) return unbind(key);
    auto found = hooks_->keys.find(key);
    if (found == hooks_->keys.end()) {
      auto entry = std::make_unique<key_entry>(key_entry{hooks_.get(), std::move(handler)});
      found = hooks_->keys.emplace(key, std::move(entry)).first;
      int32_t code = om_bind_key(get(), key, &editor::on_key, found->second.get());
      if (code != OM_OK) hooks_->keys.erase(found);
      return check(code);
    }
    key_handler old = std::exchange(found->second->handler, std::move(handler));
    int32_t code = om_bind_key(get(), key, &editor::on_key, found->second.get());
    if (code != OM_OK) found->second->handler = std::move(old);
    return check(code);
  }
  result unbind(int32_t key) {
    int32_t code = om_bind_key(get(), key, nullptr, nullptr);
    if (code == OM_OK && hooks_) hooks_->keys.erase(key);
    return quiet(code);  // it fails only for key 0 or an editor that is not valid
  }
  result on_idle(idle_handler handler) {
    if (!hooks_) return quiet(OM_ERR_INVALID);
    hooks_->idle = std::move(handler);
    // The library calls on_tick only while there is a handler to run.
    if (!hooks_->idle) return check(om_set_idle_callback(get(), nullptr, nullptr));
    return check(om_set_idle_callback(get(), &editor::on_tick, hooks_.get()));
  }

  // Lines, paths and the text of insert and set_buffer go to the C side NUL-terminated, so an
  // embedded NUL ends the text there. print_above alone passes the whole view.
  result history_add(const std::string& line) { return check(om_history_add(get(), line.c_str())); }
  result history_max(int32_t entries) { return check(om_history_set_max_len(get(), entries)); }
  result history_save(const std::string& path) {
    return check(om_history_save(get(), path.c_str()));
  }
  result history_load(const std::string& path) {
    return check(om_history_load(get(), path.c_str()));
  }

  // Prints text above the prompt (or at the cursor between reads); line feeds become CR LF.
  result print_above(std::string_view text) {
    return check(om_print_above(get(), &editor::produce, &text));
  }

  result insert(const std::string& text) { return check(om_insert(get(), text.c_str())); }
  result set_buffer(const std::string& text) { return check(om_set_buffer(get(), text.c_str())); }
  // A view of the editor's own line: it stays valid until the line next changes (insert,
  // set_buffer, a read or a key during one) and never past the editor's destruction.
  std::string_view buffer() const noexcept {
    const char* text = om_buffer(get());
    return text ? std::string_view(text) : std::string_view();
  }
  size_t cursor() const noexcept { return om_cursor(get()); }
  result set_cursor(size_t pos) { return check(om_set_cursor(get(), pos)); }
  // Requests to the read in progress: they fail only when there is none, with no message.
  result submit() { return quiet(om_submit(get())); }
  result cancel() { return quiet(om_cancel(get())); }
  result set_bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    return check(om_set_bounds(get(), left, top, width, height));
  }
  result set_screen_width(int32_t width) { return check(om_set_screen_width(get(), width)); }

 private:
  struct hooks;
  struct key_entry {
    hooks* owner;
    key_handler handler;
  };
  // Lives on the heap so the pointers the library holds stay valid when the editor moves.
  struct hooks {
    editor* self = nullptr;
    std::map<int32_t, std::unique_ptr<key_entry>> keys;
    idle_handler idle;
  };

  struct handle_deleter {
    void operator()(om_editor* handle) const noexcept { om_destroy(handle); }
  };
  struct line_deleter {
    om_editor* owner;
    void operator()(char* line) const noexcept { om_free_string(owner, line); }
  };

  // The handle is a member by the time hooks are allocated, so a throw there destroys it.
  explicit editor(const om_config* config) : handle_(om_create_with_config(config)) {
    if (!handle_) return;
    hooks_ = std::make_unique<hooks>();
    hooks_->self = this;
  }

  // The library keeps a message until another replaces it, so the text is this call's own only
  // where the call stores one whenever it fails: every call this header makes on a valid handle
  // but those passed to quiet().
  result check(int32_t code) const {
    result r;
    r.code = code;
    if (code != OM_OK && valid()) r.message = last_error();
    return r;
  }
  static result quiet(int32_t code) { return result{code, {}}; }

  static int32_t on_key(om_editor*, int32_t key, void* user, int32_t* act) {
    auto* entry = static_cast<key_entry*>(user);
    try {
      key_handler handler = entry->handler;  // the handler may rebind its own key
      *act = static_cast<int32_t>(handler(*entry->owner->self, key));
      return 0;
    } catch (...) {
      return -1;  // ends the readline with "key callback failed"
    }
  }

  static void on_tick(om_editor* handle, void* user) {
    auto* h = static_cast<hooks*>(user);
    if (!h->idle) return;
    try {
      idle_handler handler = h->idle;
      handler(*h->self);
    } catch (...) {
      (void)om_cancel(handle);  // an idle handler that fails ends the read rather than looping
    }
  }

  static int32_t produce(om_editor*, void* user, const char** chunk, size_t* length) {
    auto* rest = static_cast<std::string_view*>(user);
    *chunk = rest->data();
    *length = rest->size();
    *rest = std::string_view();  // one chunk, then the end
    return 0;
  }

  // Declared first so they outlive the handle, which holds pointers into them.
  std::unique_ptr<hooks> hooks_;
  std::unique_ptr<om_editor, handle_deleter> handle_;
};

}  // namespace ombrel

#endif  // OMBREL_VORODODUR_HPP
