// Redrawing a long line: a frame equal to the stored one, and a frame with one changed row.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ombrel/vorododur.h>
#include <unistd.h>

#include <string>

#include "render/render.h"

namespace {

// An unbounded editor at 80 columns writing to /dev/null, holding a 2,000-character line.
struct frame_bench_editor {
  int out = open("/dev/null", O_WRONLY);
  om_editor* editor = nullptr;
  frame_bench_editor() {
    om_config config;
    om_config_init(&config);
    config.output_fd = out;
    config.input_fd = -1;
    config.width = 80;
    editor = om_create_with_config(&config);
    std::string line;
    for (int i = 0; line.size() < 2000; ++i) line += "word" + std::to_string(i % 100) + " ";
    line.resize(2000);
    (void)om_set_buffer(editor, line.c_str());
  }
  ~frame_bench_editor() {
    om_destroy(editor);
    close(out);
  }
};

void BM_FrameUnchanged(benchmark::State& state) {
  frame_bench_editor b;
  if (om_render_apply(b.editor->state, "> ") != 0) state.SkipWithError("first frame failed");
  for (auto _ : state) benchmark::DoNotOptimize(om_render_apply(b.editor->state, "> "));
}
BENCHMARK(BM_FrameUnchanged);

void BM_FrameOneRowChanged(benchmark::State& state) {
  // Toggling the last byte changes the last row only; every other row is compared and skipped.
  frame_bench_editor b;
  std::string line = om_buffer(b.editor);
  std::string other = line;
  other.back() = other.back() == 'x' ? 'y' : 'x';
  if (om_render_apply(b.editor->state, "> ") != 0) state.SkipWithError("first frame failed");
  bool flip = false;
  for (auto _ : state) {
    (void)om_set_buffer(b.editor, (flip ? line : other).c_str());
    flip = !flip;
    benchmark::DoNotOptimize(om_render_apply(b.editor->state, "> "));
  }
}
BENCHMARK(BM_FrameOneRowChanged);

}  // namespace
