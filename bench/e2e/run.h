// One host run on a pseudo-terminal: start, wait for the prompt, send keys at a typist's pace or
// as one burst, drain every output byte, press Enter, and collect what the host used and returned.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// How bytes are sent in one step of a plan.
enum class step_kind {
  key,    // one key: sent, then the output is drained until the host has gone quiet
  burst,  // many bytes at once (a paste): sent while output is drained, then quiet
  idle,   // nothing sent for a while
};

struct step {
  step_kind kind;
  std::string bytes;
  double seconds = 0;  // idle only
};

struct run_options {
  int cols = 80;
  int rows = 24;
  int quiet_ms = 1;                  // silence after the host went back to waiting for input
  int settle_timeout_ms = 5000;      // a key not settled by then fails the run
  std::vector<std::string> wrapper;  // e.g. valgrind and its options, put before the host
  // Run with the host's pid appended once the plan is done and before Enter, e.g.
  // callgrind_control -d, so that what Enter costs can be told apart; empty: nothing.
  std::vector<std::string> before_enter;
  std::string work_dir;  // results, logs and HOME for the host
};

struct run_result {
  bool ok = false;
  std::string error;               // why the run failed, empty when it did not
  int exit_status = -1;            // the host's exit status, or -1 when it did not exit normally
  double cpu_us = 0;               // user + system time of the host (and its wrapper)
  double sys_us = 0;               // the system part of it
  double wall_keys_s = 0;          // from the first key sent to the last one settled
  uint64_t bytes_start = 0;        // output before the first key: prompt and mode switches
  uint64_t bytes_keys = 0;         // output while the plan ran, Enter excluded
  uint64_t bytes_end = 0;          // output after Enter
  std::vector<double> latency_us;  // per key step: sent to last output byte
  double idle_cpu_ns = 0;          // CPU the host used during the idle steps
  std::string line;                // what the host returned
  std::string log;                 // the host's standard error
};

// Runs argv (after the wrapper) on a new pty with the plan, then Enter.
run_result run_host(const std::vector<std::string>& argv, const std::vector<step>& plan,
                    const run_options& options, const std::string& result_path);

}  // namespace e2e
