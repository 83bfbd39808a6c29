#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <ombrel/vorododur.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

#include "state.h"

namespace {

// Counts down to the operator new call that throws: 1 is the next one, 0 lets every call through.
int allocations_until_failure = 0;

}  // namespace

// Replaced for the whole test program; it behaves as the standard one until a test arms it.
void* operator new(std::size_t size) {
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // GCC pairs free with new, not malloc
#endif
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

static_assert(!std::is_copy_constructible_v<ombrel::editor>);
static_assert(std::is_nothrow_move_constructible_v<ombrel::editor>);
static_assert(std::is_nothrow_move_assignable_v<ombrel::editor>);
// What only calls C cannot throw.
static_assert(noexcept(std::declval<const ombrel::editor&>().valid()));
static_assert(noexcept(std::declval<const ombrel::editor&>().get()));
static_assert(noexcept(std::declval<const ombrel::editor&>().last_status()));
static_assert(noexcept(std::declval<const ombrel::editor&>().buffer()));
static_assert(noexcept(std::declval<const ombrel::editor&>().cursor()));
static_assert(noexcept(static_cast<bool>(std::declval<const ombrel::result&>())));

// A config whose input is a pipe that holds text and then its end; the read end is closed with it.
struct piped_input {
  int fds[2] = {-1, -1};
  bool ready = false;  // the pipe holds the whole text
  om_config config;
  explicit piped_input(std::string_view text) {
    om_config_init(&config);
    if (pipe(fds) != 0) return;
    ready = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fds[1]);
    config.input_fd = fds[0];
  }
  piped_input(const piped_input&) = delete;
  piped_input& operator=(const piped_input&) = delete;
  ~piped_input() {
    if (fds[0] >= 0) close(fds[0]);
  }
};

TEST(CppApi, ReadsLinesAndReportsWhyNoneCame) {
  piped_input in("one\ntwo");
  ASSERT_TRUE(in.ready);
  ombrel::editor editor(in.config);
  ASSERT_TRUE(editor.valid());
  EXPECT_EQ(editor.read(), "one");
  EXPECT_EQ(editor.read(std::string("> ")), "two");
  EXPECT_EQ(editor.read(), std::nullopt);
  EXPECT_EQ(editor.last_status(), ombrel::status::eof);
}

TEST(CppApi, ReadLineGivesTheStatusWithTheLine) {
  piped_input in("one\n\ntwo");
  ASSERT_TRUE(in.ready);
  ombrel::editor editor(in.config);
  // An empty line is a line, and the end of input stays the end.
  const ombrel::read_result expected[] = {
      {"one", ombrel::status::line},       {"", ombrel::status::line},
      {"two", ombrel::status::line},       {std::nullopt, ombrel::status::eof},
      {std::nullopt, ombrel::status::eof},
  };
  for (const ombrel::read_result& want : expected) {
    ombrel::read_result got = editor.read_line();
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.status, want.status) << want.line.value_or("(none)");
  }

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  om_config config = in.config;
  config.input_fd = fds[1];  // reading the write end fails
  ombrel::editor failing(config);
  auto [line, why] = failing.read_line(std::string("> "));
  EXPECT_EQ(line, std::nullopt);
  EXPECT_EQ(why, ombrel::status::error);
  EXPECT_EQ(failing.last_error(), "failed to read input");
  close(fds[0]);
  close(fds[1]);

  ombrel::editor none(om_config{});
  ombrel::read_result nothing = none.read_line();
  EXPECT_EQ(nothing.line, std::nullopt);
  EXPECT_EQ(nothing.status, ombrel::status::none);
}

TEST(CppApi, ErrorsAreValuesWithTheEditorsMessage) {
  om_config config;
  om_config_init(&config);
  config.max_line_len = 3;
  ombrel::editor editor(config);
  EXPECT_TRUE(editor.set_buffer("abc"));
  ombrel::result r = editor.insert("d");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.code, OM_ERR_FAILED);
  EXPECT_EQ(r.message, "line exceeds configured maximum length");
  EXPECT_EQ(editor.buffer(), "abc");

  ombrel::editor none(om_config{});  // max_line_len 0 is refused: no editor, every call fails
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.insert("x").code, OM_ERR_INVALID);
  EXPECT_EQ(none.bind('a', [](ombrel::editor&, int32_t) { return ombrel::action::handled; }).code,
            OM_ERR_INVALID);
  EXPECT_EQ(none.read(), std::nullopt);

  EXPECT_EQ(ombrel::editor::create(om_config{}), std::nullopt);
  std::optional<ombrel::editor> made = ombrel::editor::create(config);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->valid());
}

// The library keeps a message until another replaces it: a failed result carries the text its
// own call stored, or none, and never one an earlier failure left.
TEST(CppApi, AFailedResultCarriesOnlyItsOwnMessage) {
  om_config config;
  om_config_init(&config);
  config.max_line_len = 3;
  ombrel::editor editor(config);
  const std::string stale = "line exceeds configured maximum length";
  struct Case {
    const char* name;
    std::function<ombrel::result(ombrel::editor&)> call;
    int32_t code;
    const char* message;  // empty: the call stores none
  };
  const Case cases[] = {
      {"submit outside a read", [](ombrel::editor& e) { return e.submit(); }, OM_ERR_INVALID, ""},
      {"cancel outside a read", [](ombrel::editor& e) { return e.cancel(); }, OM_ERR_INVALID, ""},
      {"binding key 0",
       [](ombrel::editor& e) {
         return e.bind(0, [](ombrel::editor&, int32_t) { return ombrel::action::handled; });
       },
       OM_ERR_INVALID, ""},
      {"unbinding key 0", [](ombrel::editor& e) { return e.unbind(0); }, OM_ERR_INVALID, ""},
      {"bounds", [](ombrel::editor& e) { return e.set_bounds(-1, 0, 0, 0); }, OM_ERR_INVALID,
       "invalid terminal bounds"},
      {"screen width", [](ombrel::editor& e) { return e.set_screen_width(-1); }, OM_ERR_INVALID,
       "invalid screen width"},
      {"history size", [](ombrel::editor& e) { return e.history_max(-1); }, OM_ERR_INVALID,
       "invalid history length"},
      {"history entry", [](ombrel::editor& e) { return e.history_add("abcd"); }, OM_ERR_INVALID,
       "history entry exceeds configured maximum length"},
      {"history file", [](ombrel::editor& e) { return e.history_load("/nonexistent/h"); },
       OM_ERR_IO, "failed to open history file for reading"},
      {"history save", [](ombrel::editor& e) { return e.history_save("/nonexistent/h"); },
       OM_ERR_IO, "failed to open history file for writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(editor.insert("abcd").message, stale);  // an earlier failure's message
    ombrel::result r = c.call(editor);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    if (!*c.message) {
      EXPECT_EQ(editor.last_error(), stale);  // the library still keeps it
    }
  }
  ombrel::editor none(om_config{});
  EXPECT_EQ(none.insert("x").message, "");
}

void (*library_free_string)(om_editor*, char*) = nullptr;
int lines_freed = 0;
void count_freed_line(om_editor* editor, char* text) {
  ++lines_freed;
  library_free_string(editor, text);
}

// Run under LeakSanitizer, a handle lost to the throw fails the program at exit.
TEST(CppApi, AnAllocationThatThrowsLeaksNothing) {
  om_config config;
  om_config_init(&config);
  allocations_until_failure = 1;  // the editor's hooks, after the handle exists
  EXPECT_THROW(ombrel::editor editor(config), std::bad_alloc);
  allocations_until_failure = 1;
  EXPECT_THROW((void)ombrel::editor::create(config), std::bad_alloc);
  allocations_until_failure = 0;

  piped_input in("a line too long for the short-string room\n");
  ASSERT_TRUE(in.ready);
  ombrel::editor editor(in.config);
  library_free_string = editor.get()->free_string;
  editor.get()->free_string = count_freed_line;
  allocations_until_failure = 1;  // the copy of the line
  EXPECT_THROW((void)editor.read(), std::bad_alloc);
  allocations_until_failure = 0;
  EXPECT_EQ(lines_freed, 1);
}

TEST(CppApi, BindingsFollowTheEditorWhenItMoves) {
  ombrel::editor first;
  int calls = 0;
  ombrel::editor* seen = nullptr;
  ASSERT_TRUE(first.bind('\t', [&](ombrel::editor& e, int32_t) {
    ++calls;
    seen = &e;
    return ombrel::action::handled;
  }));
  ombrel::editor second(std::move(first));
  EXPECT_FALSE(first.valid());
  om_binding& b = second.get()->state->driver.bindings[0];
  ASSERT_NE(b.fn, nullptr);
  EXPECT_EQ(b.key, '\t');
  int32_t act = OM_ACTION_DEFAULT;
  EXPECT_EQ(b.fn(second.get(), '\t', b.user, &act), 0);  // as the readline loop calls it
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &second);
  EXPECT_EQ(act, OM_ACTION_HANDLED);

  ASSERT_TRUE(second.bind('\t', [](ombrel::editor&, int32_t) -> ombrel::action {
    throw 42;  // must not cross into the library
  }));
  EXPECT_EQ(b.fn(second.get(), '\t', b.user, &act), -1);
  EXPECT_TRUE(second.unbind('\t'));
  EXPECT_EQ(b.fn, nullptr);
}

TEST(CppApi, PrintAboveWritesTheText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  om_config config;
  om_config_init(&config);
  config.output_fd = fds[1];
  ombrel::editor editor(config);
  ombrel::result r = editor.print_above("a\nb");
  close(fds[1]);
  char out[16] = {};
  ssize_t n = read(fds[0], out, sizeof out - 1);
  close(fds[0]);
  EXPECT_TRUE(r) << r.message;
  EXPECT_EQ(std::string(out, n > 0 ? n : 0), "a\r\nb");  // between reads: the text alone
}

}  // namespace
