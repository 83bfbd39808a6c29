// Loading a long history file into a short list: every line past the capacity drops the oldest.
#include <benchmark/benchmark.h>
#include <ombrel/vorododur.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "history/history.h"

namespace {

constexpr int OM_BENCH_LINES = 100000;

// A file of distinct, shell-like lines in a private directory, removed at the end of the run.
struct om_bench_history_file {
  std::string dir;
  std::string path;
  om_bench_history_file() {
    const char* tmp = getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/om_history_bench_XXXXXX";
    if (!mkdtemp(dir.data())) abort();
    path = dir + "/history";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) abort();
    for (int i = 0; i < OM_BENCH_LINES; ++i) fprintf(f, "git commit -m 'change number %d'\n", i);
    if (fclose(f) != 0) abort();
  }
  ~om_bench_history_file() {
    (void)unlink(path.c_str());
    (void)rmdir(dir.c_str());
  }
};

void BM_HistoryLoad(benchmark::State& state) {
  static om_bench_history_file file;
  om_config config;
  om_config_init(&config);
  config.history_max = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    om_editor* editor = om_create_with_config(&config);
    state.ResumeTiming();
    if (om_history_load(editor, file.path.c_str()) != OM_OK) state.SkipWithError("load failed");
    state.PauseTiming();
    om_destroy(editor);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * OM_BENCH_LINES);
}

}  // namespace

BENCHMARK(BM_HistoryLoad)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);
