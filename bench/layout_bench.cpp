// One frame's layout of a long line at width 80: the cost must grow linearly with the line.
#include <benchmark/benchmark.h>
#include <ombrel/vorododur.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/layout.h"
#include "text/text.h"

namespace {

// Repeats the 54-byte word cycle and cuts it to exactly size bytes, so the text can end inside a
// word: 4096 bytes stop after "the" of "then ".
std::string om_bench_words(size_t size) {
  static const char* const words[] = {"the ", "quick ", "brown ", "fox ",  "jumps ", "over ",
                                      "a ",   "lazy ",  "dog, ",  "then ", "naps. "};
  std::string out;
  for (size_t k = 0; out.size() < size; ++k) out += words[k % std::size(words)];
  out.resize(size);
  return out;
}

void om_bench_layout(benchmark::State& state, const std::string& line) {
  om_config config;
  om_config_init(&config);
  config.input_fd = -1;
  config.output_fd = -1;
  config.width = 80;
  // 1,048,576, far above the largest argument of 16384, so the limit leaves room for the whole
  // line.
  config.max_line_len = 1 << 20;
  om_editor* editor = om_create_with_config(&config);
  // The null check must come first, because the insert reaches through editor.
  if (!editor || om_buf_insert(&editor->state->line, &editor->state->last, 0, line.data(),
                               line.size()) != OM_OK) {
    state.SkipWithError("editor setup failed");
    om_destroy(editor);
    return;
  }
  for (auto _ : state) {
    // Each pass starts from a zeroed layout and frees it, so the timing covers building and
    // releasing, and memory does not pile up.
    om_render_layout layout{};
    if (om_layout_build(editor->state, "> ", &layout) != 0) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(layout.count);
    om_layout_free(&layout);
  }
  // With linear cost, bytes per second stay about level between the two sizes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(line.size()));
  om_destroy(editor);
}

void BM_LayoutWords(benchmark::State& state) {
  om_bench_layout(state, om_bench_words(static_cast<size_t>(state.range(0))));
}
// A single word without spaces, far wider than a row.
void BM_LayoutLongWord(benchmark::State& state) {
  om_bench_layout(state, std::string(static_cast<size_t>(state.range(0)), 'x'));
}

// The fastest repetition is the figure least disturbed by other work on the machine.
double om_bench_min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Four times the bytes should take about four times as long; "min" needs repetitions to choose
// from.
BENCHMARK(BM_LayoutWords)->Arg(4096)->Arg(16384)->ComputeStatistics("min", om_bench_min);
BENCHMARK(BM_LayoutLongWord)->Arg(4096)->Arg(16384)->ComputeStatistics("min", om_bench_min);

}  // namespace
