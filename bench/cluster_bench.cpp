// Cluster walk speed: the layout builder measures the whole buffer this way on every redraw.
#include <benchmark/benchmark.h>

#include <string>

#include "text/text.h"

namespace {

constexpr size_t OM_BENCH_TEXT = 4096;

// Mixed text: ASCII words, accents composed and decomposed, CJK, a ZWJ family, skin tones, flags.
std::string om_bench_mixed() {
  const std::string piece =
      "the quick brown fox "
      "caf\xc3\xa9 cafe\xcc\x81 n\xcc\x83\xcc\xa3 "
      "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 \xea\xb0\x80 "
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 "
      "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd \xe2\x9d\xa4\xef\xb8\x8f "
      "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5 ";
  std::string text;
  while (text.size() + piece.size() <= OM_BENCH_TEXT) text += piece;
  text.resize(OM_BENCH_TEXT, 'x');  // pad with ASCII so no character is cut
  return text;
}

void om_bench_walk(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    size_t clusters = 0;
    int columns = 0;
    for (size_t pos = 0; pos < text.size();) {
      int w;
      pos += om_cluster_len_width(text.data(), text.size(), pos, &w);
      columns += w;
      ++clusters;
    }
    benchmark::DoNotOptimize(clusters);
    benchmark::DoNotOptimize(columns);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_ClusterWalkMixed(benchmark::State& state) {
  om_bench_walk(state, om_bench_mixed());
}
BENCHMARK(BM_ClusterWalkMixed);

void BM_ClusterWalkAscii(benchmark::State& state) {
  om_bench_walk(state, std::string(OM_BENCH_TEXT, 'a'));
}
BENCHMARK(BM_ClusterWalkAscii);

}  // namespace
