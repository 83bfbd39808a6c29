#include <gtest/gtest.h>
#include <unistd.h>

#include <ombrel/vorododur.hpp>
#include <type_traits>

#include "state.h"

namespace {

static_assert(!std::is_copy_constructible_v<ombrel::editor>);
static_assert(std::is_nothrow_move_constructible_v<ombrel::editor>);

TEST(CppApi, ReadsLinesAndReportsWhyNoneCame) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "one\ntwo", 7), 7);
  close(fds[1]);
  om_config config;
  om_config_init(&config);
  config.input_fd = fds[0];
  ombrel::editor editor(config);
  ASSERT_TRUE(editor.valid());
  EXPECT_EQ(editor.read(), "one");
  EXPECT_EQ(editor.read(std::string("> ")), "two");
  EXPECT_EQ(editor.read(), std::nullopt);
  EXPECT_EQ(editor.last_status(), ombrel::status::eof);
  close(fds[0]);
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
  EXPECT_EQ(editor.submit().code, OM_ERR_INVALID);  // no readline in progress

  ombrel::editor none(om_config{});  // max_line_len 0 is refused: no editor, every call fails
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.insert("x").code, OM_ERR_INVALID);
  EXPECT_EQ(none.bind('a', [](ombrel::editor&, int32_t) { return ombrel::action::handled; }).code,
            OM_ERR_INVALID);
  EXPECT_EQ(none.read(), std::nullopt);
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
