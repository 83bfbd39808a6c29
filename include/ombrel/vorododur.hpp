// vorododur for C++17: an owning editor over the C interface. Header-only; adds no symbol to the
// library. Errors are values: nothing here throws, and no exception crosses into the library.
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
struct result {
  int32_t code = OM_OK;
  std::string message;  // the editor's last error text when the code is not OM_OK
  explicit operator bool() const { return code == OM_OK; }
};

class editor;
using key_handler = std::function<action(editor&, int32_t key)>;
using idle_handler = std::function<void(editor&)>;

class editor {
 public:
  // An editor with the default configuration; check valid() before use.
  editor() : editor(nullptr) {}
  explicit editor(const om_config& config) : editor(&config) {}

  editor(const editor&) = delete;
  editor& operator=(const editor&) = delete;
  editor(editor&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), hooks_(std::move(other.hooks_)) {
    if (hooks_) hooks_->self = this;
  }
  editor& operator=(editor&& other) noexcept {
    if (this != &other) {
      om_destroy(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
      hooks_ = std::move(other.hooks_);
      if (hooks_) hooks_->self = this;
    }
    return *this;
  }
  ~editor() { om_destroy(handle_); }

  bool valid() const { return handle_ != nullptr; }
  om_editor* get() const { return handle_; }

  // The accepted line, or nothing; last_status() says why nothing came.
  std::optional<std::string> read(const char* prompt = "> ") {
    char* line = om_readline(handle_, prompt);
    if (!line) return std::nullopt;
    std::string copy(line);
    om_free_string(handle_, line);
    return copy;
  }
  std::optional<std::string> read(const std::string& prompt) { return read(prompt.c_str()); }

  status last_status() const { return static_cast<status>(om_last_readline_status(handle_)); }
  std::string last_error() const {
    const char* text = om_last_error(handle_);
    return text ? text : "";
  }

  // The handler is kept by this object; a handler that throws fails the readline.
  result bind(int32_t key, key_handler handler) {
    if (!hooks_) return check(OM_ERR_INVALID);
    if (!handler) return unbind(key);
    auto& slot = hooks_->keys[key];
    bool fresh = !slot;
    if (fresh) slot = std::make_unique<key_entry>(key_entry{hooks_.get(), {}});
    key_handler old = std::exchange(slot->handler, std::move(handler));
    result r = check(om_bind_key(handle_, key, &editor::on_key, slot.get()));
    if (!r) {
      if (fresh) {
        hooks_->keys.erase(key);
      } else {
        slot->handler = std::move(old);
      }
    }
    return r;
  }
  result unbind(int32_t key) {
    result r = check(om_bind_key(handle_, key, nullptr, nullptr));
    if (r && hooks_) hooks_->keys.erase(key);
    return r;
  }
  result on_idle(idle_handler handler) {
    if (!hooks_) return check(OM_ERR_INVALID);
    hooks_->idle = std::move(handler);
    return check(hooks_->idle ? om_set_idle_callback(handle_, &editor::on_tick, hooks_.get())
                              : om_set_idle_callback(handle_, nullptr, nullptr));
  }

  result history_add(const std::string& line) {
    return check(om_history_add(handle_, line.c_str()));
  }
  result history_max(int32_t entries) { return check(om_history_set_max_len(handle_, entries)); }
  result history_save(const std::string& path) {
    return check(om_history_save(handle_, path.c_str()));
  }
  result history_load(const std::string& path) {
    return check(om_history_load(handle_, path.c_str()));
  }

  // Prints text above the prompt (or at the cursor between reads); line feeds become CR LF.
  result print_above(std::string_view text) {
    return check(om_print_above(handle_, &editor::produce, &text));
  }

  result insert(const std::string& text) { return check(om_insert(handle_, text.c_str())); }
  result set_buffer(const std::string& text) { return check(om_set_buffer(handle_, text.c_str())); }
  std::string_view buffer() const {
    const char* text = om_buffer(handle_);
    return text ? std::string_view(text) : std::string_view();
  }
  size_t cursor() const { return om_cursor(handle_); }
  result set_cursor(size_t pos) { return check(om_set_cursor(handle_, pos)); }
  result submit() { return check(om_submit(handle_)); }
  result cancel() { return check(om_cancel(handle_)); }
  result set_bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    return check(om_set_bounds(handle_, left, top, width, height));
  }
  result set_screen_width(int32_t width) { return check(om_set_screen_width(handle_, width)); }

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

  explicit editor(const om_config* config)
      : handle_(om_create_with_config(config)), hooks_(handle_ ? new hooks : nullptr) {
    if (hooks_) hooks_->self = this;
  }

  result check(int32_t code) const {
    result r;
    r.code = code;
    if (code != OM_OK) r.message = last_error();
    return r;
  }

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

  om_editor* handle_ = nullptr;
  std::unique_ptr<hooks> hooks_;
};

}  // namespace ombrel

#endif  // OMBREL_VORODODUR_HPP
