// Typing and pasting into om_readline through a pseudo-terminal: CPU time of the readline thread
// and bytes written to the terminal, per key.
//   cmake -S . -B build-bench -G Ninja -DVORODODUR_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench vorododur_bench
//   build-bench/bench/vorododur_bench --benchmark_filter='TypeLine|Paste4000'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ombrel/vorododur.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

double om_bench_thread_cpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct om_bench_terminal {
  int master = -1;
  int slave = -1;
  om_editor* editor = nullptr;
  std::thread thread;
  std::atomic<bool> done{false};
  double cpu = 0;  // seconds of the readline thread
  size_t written = 0;
  size_t line_len = 0;

  om_bench_terminal() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 60;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    om_config c;
    om_config_init(&c);
    c.input_fd = slave;
    c.output_fd = slave;
    c.max_line_len = 8192;
    editor = om_create_with_config(&c);
  }
  ~om_bench_terminal() {
    if (thread.joinable()) {
      close(master);
      master = -1;
      thread.join();
    }
    om_destroy(editor);
    if (master >= 0) close(master);
    close(slave);
  }

  // Reads what is there, waiting up to wait_ms for the first byte; 0 when nothing came.
  size_t read_output(int wait_ms) {
    size_t got = 0;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return 0;
    char buf[65536];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got += static_cast<size_t>(n);
    written += got;
    return got;
  }

  void send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(master, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else {
        read_output(1);  // the editor may be blocked writing its frame
      }
    }
  }

  void start() {
    thread = std::thread([this] {
      double t0 = om_bench_thread_cpu();
      char* line = om_readline(editor, "> ");
      cpu = om_bench_thread_cpu() - t0;
      line_len = line ? strlen(line) : 0;
      om_free_string(editor, line);
      done = true;
    });
    while (written == 0) read_output(100);  // the first frame: raw mode is on
    read_output(20);
    written = 0;
  }

  void finish() {
    send("\r");
    while (!done) read_output(10);
    thread.join();
    read_output(0);
  }
};

void om_bench_report(benchmark::State& state, double cpu, size_t bytes, size_t keys) {
  state.counters["cpu_us_per_key"] =
      benchmark::Counter(cpu * 1e6 / static_cast<double>(keys), benchmark::Counter::kAvgIterations);
  state.counters["bytes_per_key"] = benchmark::Counter(
      static_cast<double>(bytes) / static_cast<double>(keys), benchmark::Counter::kAvgIterations);
}

// One key at a time, each sent once the frame of the one before has arrived.
void BM_TypeLine2000(benchmark::State& state) {
  constexpr size_t keys = 2000;
  double cpu = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    om_bench_terminal t;
    t.start();
    for (size_t i = 0; i < keys; ++i) {
      t.send(std::string(1, static_cast<char>('a' + i % 26)));
      while (t.read_output(1000) == 0) {
      }
    }
    size_t typed = t.written;
    t.finish();
    if (t.line_len != keys) state.SkipWithError("line lost");
    cpu += t.cpu;
    bytes += typed;
  }
  om_bench_report(state, cpu, bytes, keys);
}
BENCHMARK(BM_TypeLine2000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Paste4000(benchmark::State& state) {
  constexpr size_t keys = 4000;
  double cpu = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    om_bench_terminal t;
    t.start();
    std::string text;
    for (size_t i = 0; i < keys; ++i) text += static_cast<char>('a' + i % 26);
    t.send("\x1b[200~" + text + "\x1b[201~");
    t.finish();
    if (t.line_len != keys) state.SkipWithError("paste lost");
    cpu += t.cpu;
    bytes += t.written;
  }
  om_bench_report(state, cpu, bytes, keys);
}
BENCHMARK(BM_Paste4000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
