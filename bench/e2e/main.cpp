// End-to-end benchmark: vorododur, GNU readline and libedit each run as a host program on a
// pseudo-terminal and are fed the same keys; the figures are per key (or per pasted character,
// or per idle second), with each host's ratio to the best of the two peers.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "scenarios.h"

namespace {

using namespace e2e;

// The name is more than a label: it keys the results, goes into the result file names and the
// default program path, and report() treats "vorododur" and "libedit" specially.
struct host_def {
  std::string name;
  std::string path;
};

// Everything the command line can set. sz shapes the scenarios through make_scenarios, and run is
// copied for each host run, where callgrind runs adjust their copy.
struct options {
  sizes sz;
  run_options run;
  int reps = 3;
  bool callgrind = false;
  bool cpu = true;
  std::vector<std::string> only;  // scenario names; empty: all
  std::vector<host_def> hosts;
  std::string valgrind = "valgrind";
  std::string callgrind_control = "callgrind_control";
  bool keep = false;
  bool verbose = false;
  int burst_timeout_s = 60;
};

// Figures of one host in one scenario, gathered over the repetitions.
struct cell {
  std::vector<double> cpu;    // µs per unit
  std::vector<double> sys;    // µs per unit, the kernel's part of cpu
  std::vector<double> bytes;  // per unit
  std::vector<double> wall;   // µs per unit: median key latency, or burst time per unit
  double instr = NAN;         // per unit, from callgrind
  double instr_first = NAN;   // per key over the first tenth
  double instr_last = NAN;    // per key over the last tenth
  double typed = NAN;         // per unit before Enter (callgrind dumps its counts then)
  double typed_first = NAN;   // the same over the first tenth
  double typed_last = NAN;    // and over the last
  int runs = 0;
  // Shared by the timed and the callgrind runs: once it reaches 2, both skip this host for the
  // rest of the scenario.
  int failed = 0;
  int mismatched = 0;
  std::string error;
  // The first difference seen. A callgrind run sets this text without raising mismatched, which is
  // why report() tests both.
  std::string mismatch;
};

// Takes a copy, so sorting leaves the caller's samples in their order. An even count averages the
// middle two: 1, 2, 4, 10 gives 3. No samples give NAN, which fmt() prints as "-".
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The directory of the running program, where the host programs are looked for by default; "."
// when the link cannot be read. readlink adds no terminator, so one byte of the buffer is held
// back for it.
std::string self_dir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s(path);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

// Prints the reason, if there is one, and the option list, then exits with status 2. As it never
// returns, callers need no error path after it.
[[noreturn]] void usage(const char* why) {
  if (why) std::fprintf(stderr, "vorododur-e2e: %s\n", why);
  std::fprintf(stderr,
               "usage: vorododur-e2e [options]\n"
               "  --reps N            repetitions for the CPU figures (default 3; medians)\n"
               "  --callgrind         also count instructions under valgrind's callgrind\n"
               "  --no-cpu            skip the timed runs (with --callgrind: counts only)\n"
               "  --only A,B          scenarios: words long-word mixed paste big-paste flood\n"
               "                      middle short-line long-line history idle idle-hook\n"
               "                      idle-full load-10k load-20k load-40k load-200k search-1k\n"
               "                      search-1m\n"
               "                      (default: all)\n"
               "  --hosts A,B         hosts to run (default: vorododur,readline,libedit)\n"
               "  --host NAME=PATH    the program for a host (default: next to this program)\n"
               "  --cols N --rows N   terminal size (default 80 x 24)\n"
               "  --quiet-ms N        silence that ends a key once the host sleeps (default 1)\n"
               "  --words N --long-word N --mixed N --paste N --big-paste N --flood N\n"
               "  --middle T,L,I      typed, Left presses, typed in the middle (1500,300,200)\n"
               "  --history N --idle SECONDS --search-keys N\n"
               "  --long-line N,T     a line N long at the end, its last T typed (100000,1000)\n"
               "  --valgrind PATH     valgrind to use (default: valgrind on PATH)\n"
               "  --callgrind-control PATH  its callgrind_control (default: on PATH)\n"
               "  --keep              keep the work directory (host logs, callgrind files)\n"
               "  --verbose           progress and host logs on standard error\n");
  std::exit(2);
}

// Empty items are dropped, so "a,,b" gives two names, and an --only value of just "," leaves the
// list empty, which selects every scenario.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

// The number must run to the end of the string: "12" is taken, while "12x" stops at the x and ends
// in usage().
size_t to_size(const char* s) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (!end || *end) usage("expected a number");
  return static_cast<size_t>(v);
}

// Turns the command line into options. Host paths are collected during the loop and matched to
// names after it, so --hosts and --host may come in either order.
options parse(int argc, char** argv) {
  options o;
  std::map<std::string, std::string> paths;
  std::vector<std::string> names = {"vorododur", "readline", "libedit"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference: taking a value moves the loop past it, so it is not read as an
    // option on the next turn.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(("missing value for " + a).c_str());
      return argv[++i];
    };
    if (a == "--reps")
      o.reps = static_cast<int>(to_size(value()));
    else if (a == "--callgrind")
      o.callgrind = true;
    else if (a == "--no-cpu")
      o.cpu = false;
    else if (a == "--only")
      o.only = split(value(), ',');
    else if (a == "--hosts")
      names = split(value(), ',');
    else if (a == "--host") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos) usage("--host takes NAME=PATH");
      // Cut at the first '=', so the path may hold more of them: "readline=/a/b=c" gives the path
      // "/a/b=c". A repeated name keeps the last path.
      paths[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--cols")
      o.run.cols = static_cast<int>(to_size(value()));
    else if (a == "--rows")
      o.run.rows = static_cast<int>(to_size(value()));
    else if (a == "--quiet-ms")
      o.run.quiet_ms = static_cast<int>(to_size(value()));
    else if (a == "--words")
      o.sz.words = to_size(value());
    else if (a == "--long-word")
      o.sz.long_word = to_size(value());
    else if (a == "--mixed")
      o.sz.mixed = to_size(value());
    else if (a == "--paste")
      o.sz.paste = to_size(value());
    else if (a == "--big-paste")
      o.sz.big_paste = to_size(value());
    else if (a == "--flood")
      o.sz.flood = to_size(value());
    else if (a == "--middle") {
      std::vector<std::string> v = split(value(), ',');
      if (v.size() != 3) usage("--middle takes TYPED,LEFT,INSERTED");
      o.sz.left_typed = to_size(v[0].c_str());
      o.sz.left_moves = to_size(v[1].c_str());
      o.sz.left_inserted = to_size(v[2].c_str());
    } else if (a == "--history")
      o.sz.history = to_size(value());
    else if (a == "--search-keys")
      o.sz.search_keys = to_size(value());
    else if (a == "--idle")
      o.sz.idle_seconds = std::atof(value());
    else if (a == "--long-line") {
      std::vector<std::string> v = split(value(), ',');
      if (v.size() != 2) usage("--long-line takes LENGTH,TYPED");
      o.sz.long_line = to_size(v[0].c_str());
      o.sz.line_typed = to_size(v[1].c_str());
    } else if (a == "--valgrind")
      o.valgrind = value();
    else if (a == "--callgrind-control")
      o.callgrind_control = value();
    else if (a == "--keep")
      o.keep = true;
    else if (a == "--verbose")
      o.verbose = true;
    else if (a == "--help" || a == "-h")
      usage(nullptr);
    else
      usage(("unknown option " + a).c_str());
  }
  std::string dir = self_dir();
  // The order of names becomes the order of the rows in the report and the base of the rotation in
  // the timed runs. A path given for a name that is not in the list is ignored.
  for (const std::string& n : names) {
    auto it = paths.find(n);
    o.hosts.push_back({n, it != paths.end() ? it->second : dir + "/e2e-host-" + n});
  }
  // "--reps 0" still makes one timed run; leaving them out is the job of --no-cpu.
  if (o.reps < 1) o.reps = 1;
  return o;
}

// Total instructions from a callgrind output file, or NAN.
double callgrind_total(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  double total = NAN;
  while (std::getline(in, line)) {
    // The last matching line wins. strtod skips the blanks after the colon and stops at the next
    // one, so the first figure of the line is taken. A file that is absent or has no such line
    // leaves NAN.
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
  }
  return total;
}

// Owns the work directory and the gathered figures. The constructor makes the directory, run()
// picks the scenarios, measures and reports, and the destructor removes the directory, so anything
// read from the files in it must be read before the object goes.
class bench {
 public:
  explicit bench(options o) : o_(std::move(o)) {
    char tmpl[] = "/tmp/vorododur-e2e-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) usage("cannot create a work directory");
    dir_ = d;
    // The hosts also get this directory as their HOME, which keeps the user's own init files there
    // out of the measurement.
    o_.run.work_dir = dir_;
  }

  ~bench() {
    if (o_.keep) {
      std::fprintf(stderr, "work directory kept: %s\n", dir_.c_str());
    } else {
      std::string cmd = "rm -rf '" + dir_ + "'";
      if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
  }

  int run() {
    std::vector<scenario> all = make_scenarios(o_.sz);
    // Scenarios keep the order of make_scenarios whatever the order in --only, and a name there
    // that matches nothing is passed over as long as another one matches.
    for (const scenario& s : all)
      if (o_.only.empty() || std::find(o_.only.begin(), o_.only.end(), s.name) != o_.only.end())
        chosen_.push_back(s);
    if (chosen_.empty()) usage("no scenario chosen");
    // Written once, before the first run; host_argv puts the same path in place of "@history". The
    // stream is a temporary, so the file is flushed and closed at the end of the statement.
    for (const scenario& s : chosen_)
      if (!s.history_text.empty()) std::ofstream(dir_ + "/history-" + s.name) << s.history_text;

    if (o_.cpu) {
      // Repetitions are the outer loop, so the samples of one cell lie a whole round apart and a
      // passing load on the machine does not fall on all of them together.
      for (int rep = 0; rep < o_.reps; ++rep) {
        for (const scenario& s : chosen_) {
          for (size_t k = 0; k < o_.hosts.size(); ++k) {
            // Alternate: each repetition starts with the next host.
            const host_def& h = o_.hosts[(k + static_cast<size_t>(rep)) % o_.hosts.size()];
            timed(s, h);
          }
        }
      }
    }
    if (o_.callgrind) {
      for (const scenario& s : chosen_)
        for (const host_def& h : o_.hosts) counted(s, h);
    }
    report();
    return 0;
  }

 private:
  // Builds the command line: the program, its result file, then the scenario's arguments. one()
  // relies on the result path being at index 1. The name holds host and tag but not the scenario,
  // so later scenarios use the same file again, which run_host removes before each start.
  std::vector<std::string> host_argv(const scenario& s, const host_def& h, const std::string& tag) {
    std::vector<std::string> argv = {h.path, dir_ + "/result-" + h.name + "-" + tag};
    // A baseline run normally gets the same arguments as the full run, so that start-up and
    // history load cancel out. A scenario with own_base_args names different ones, and what
    // differs then stays in the figure.
    const bool base = tag == "base" || tag == "cg-base";
    for (const std::string& a : base&& s.own_base_args ? s.base_host_args : s.host_args)
      argv.push_back(a == "@history" ? dir_ + "/history-" + s.name : a);
    return argv;
  }

  run_result one(const scenario& s, const host_def& h, const std::vector<step>& plan,
                 const run_options& ro, const std::string& tag) {
    std::vector<std::string> argv = host_argv(s, h, tag);
    if (o_.verbose)
      std::fprintf(stderr, "  %s %s %s...\n", s.name.c_str(), h.name.c_str(), tag.c_str());
    run_result r = run_host(argv, plan, ro, argv[1]);
    if (o_.verbose && !r.log.empty()) std::fprintf(stderr, "%s", r.log.c_str());
    return r;
  }

  // A baseline failure or a run failure marks the cell; a wrong line is counted separately.
  bool judge(cell& c, const scenario& s, const std::string& expected, const run_result& base,
             const run_result& r) {
    ++c.runs;
    if (!base.ok || !r.ok) {
      ++c.failed;
      if (c.error.empty()) {
        // When both runs failed, the baseline's error is the one shown.
        const run_result& bad = base.ok ? r : base;
        c.error = bad.error;
        std::string log = bad.log;
        if (!log.empty()) {
          while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
          // Only the last line of the host's log is added to the error, once trailing line ends
          // are cut, so that the table row stays on one line.
          size_t nl = log.rfind('\n');
          c.error += ": " + (nl == std::string::npos ? log : log.substr(nl + 1));
        }
      }
      return false;
    }
    // A wrong line does not reject the run: true is still returned, the figures are kept and the
    // report marks the row DIFFERS.
    if (r.line != expected) {
      ++c.mismatched;
      if (c.mismatch.empty()) {
        // Counts equal leading bytes: "abcd" against "abXd" gives 2. If one line is the start of
        // the other, this is the length of the shorter.
        size_t at = 0;
        while (at < r.line.size() && at < expected.size() && r.line[at] == expected[at]) ++at;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%zu bytes returned, %zu expected, first difference at %zu",
                      r.line.size(), expected.size(), at);
        c.mismatch = buf;
      }
    }
    (void)s;
    return true;
  }

  // One sample for one host: a baseline run and a full run back to back, whose difference removes
  // start-up, history load and Enter. Nothing is stored unless both succeeded, so the vectors hold
  // complete pairs only.
  void timed(const scenario& s, const host_def& h) {
    cell& c = cells_[{s.name, h.name}];
    if (c.failed >= 2) return;  // a host that cannot do it is not retried forever
    run_options ro = o_.run;
    run_result base = one(s, h, s.baseline, ro, "base");
    run_result r = one(s, h, s.plan, ro, "run");
    if (!judge(c, s, s.expected, base, r)) return;
    // Idle: the host's own CPU clock over the idle step, too fine for the resource usage.
    if (s.unit == "s") {
      // From nanoseconds to µs per idle second: 40,000 ns over 5 units is 8. No baseline is taken
      // off, because the clock is read just before and just after the idle step.
      c.cpu.push_back(r.idle_cpu_ns / 1e3 / s.units);
    } else {
      // A full run of 5,200 µs and a baseline of 1,200 µs over 1,000 units give 4 µs per unit.
      c.cpu.push_back((r.cpu_us - base.cpu_us) / s.units);
      c.sys.push_back((r.sys_us - base.sys_us) / s.units);
    }
    c.bytes.push_back(static_cast<double>(r.bytes_keys - base.bytes_keys) / s.units);
    // Latencies exist when the plan has key steps, and their median is already per key. A plan of
    // bursts has none, so the time of the whole plan, less the baseline's, is spread over the
    // units.
    if (!r.latency_us.empty())
      c.wall.push_back(median(r.latency_us));
    else if (s.unit != "s")
      c.wall.push_back((r.wall_keys_s - base.wall_keys_s) * 1e6 / s.units);
  }

  // Instructions of one run under callgrind: in all, and up to the moment before Enter, when
  // callgrind dumped its counts (NAN when it did not).
  struct counts {
    double all = NAN;
    double typed = NAN;
  };

  // Runs one plan under callgrind. A failed run returns NAN in both fields; the subtractions in
  // counted() carry it on, and the report shows "-" instead of a wrong number.
  counts instructions(const scenario& s, const host_def& h, const std::vector<step>& plan,
                      const std::string& expected, const std::string& tag, cell& c) {
    run_options ro = o_.run;
    // Programs run many times slower under valgrind, so a step gets two minutes to settle in place
    // of the usual limit.
    ro.settle_timeout_ms = 120000;
    std::string out = dir_ + "/callgrind-" + s.name + "-" + h.name + "-" + tag;
    ro.wrapper = {o_.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out, "--dump-instr=no",
                  "--dump-line=no"};
    // run_host adds the process id as the last argument, so the dump is asked of this run alone.
    ro.before_enter = {o_.callgrind_control, "-d"};
    run_result r = one(s, h, plan, ro, "cg-" + tag);
    if (!r.ok) {
      ++c.failed;
      if (c.error.empty()) c.error = "under callgrind: " + r.error;
      return {};
    }
    if (r.line != expected && c.mismatch.empty()) c.mismatch = "line differs under callgrind";
    // The dump before Enter is the first part; the counts start again from zero after it.
    counts n;
    n.typed = callgrind_total(out + ".1");
    // With 900 in the part dumped before Enter and 100 in the final file, all is 1,000. Without
    // that part the final file already holds the full count, so nothing is added.
    n.all = callgrind_total(out) + (std::isnan(n.typed) ? 0 : n.typed);
    return n;
  }

  // The counting side of a cell, one run per plan with no repetitions. A plan that failed leaves
  // NAN in the figures that depend on it, and the others stay.
  void counted(const scenario& s, const host_def& h) {
    cell& c = cells_[{s.name, h.name}];
    if (c.failed >= 2) return;
    std::fprintf(stderr, "callgrind: %s on %s\n", s.name.c_str(), h.name.c_str());
    counts base = instructions(s, h, s.baseline, s.base_expected, "base", c);
    counts full = instructions(s, h, s.plan, s.expected, "run", c);
    c.instr = (full.all - base.all) / s.units;
    c.typed = (full.typed - base.typed) / s.units;
    // Shows whether a key costs more as the line grows. With 250 steps a tenth is 25: the first
    // tenth is the run of 25 steps less the baseline, and the last is the full run less a run of
    // 225 steps, each divided by 25. Fewer than 10 steps would make the tenth zero, hence the
    // check.
    if (s.tenths && s.plan.size() >= 10) {
      size_t tenth = s.plan.size() / 10;
      scenario first = cut_scenario(s, tenth);
      scenario most = cut_scenario(s, s.plan.size() - tenth);
      counts a = instructions(first, h, first.plan, first.expected, "first", c);
      counts b = instructions(most, h, most.plan, most.expected, "most", c);
      c.instr_first = (a.all - base.all) / static_cast<double>(tenth);
      c.instr_last = (full.all - b.all) / static_cast<double>(tenth);
      c.typed_first = (a.typed - base.typed) / static_cast<double>(tenth);
      c.typed_last = (full.typed - b.typed) / static_cast<double>(tenth);
    }
  }

  // NAN prints as "-". Large values lose their decimals and are grouped: from 1,000 on with no
  // digits asked for, otherwise from 10,000, so 1234.5 keeps its decimal and 12345.6 is rounded to
  // 12346 before grouping.
  static std::string fmt(double v, int digits = 1) {
    if (std::isnan(v)) return "-";
    char buf[64];
    if (std::fabs(v) >= (digits == 0 ? 1000 : 10000)) {
      std::snprintf(buf, sizeof buf, "%.0f", v);
      return group_thousands(buf);
    }
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
  }

  // 3 against 2 gives "1.50x". A missing figure or a base that is zero or negative gives "-"; the
  // base can be negative because the figures are differences of two runs.
  static std::string ratio(double mine, double best) {
    if (std::isnan(mine) || std::isnan(best) || best <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2fx", mine / best);
    return buf;
  }

  // Prints a block per scenario: a row for each host, extra rows for the callgrind details, then
  // the ratio row. Missing figures travel as NAN down to fmt() and ratio(), so no column needs a
  // check of its own.
  void report() {
    std::printf(
        "\nvorododur end-to-end benchmark: %d x %d pty, TERM=xterm, C.UTF-8, "
        "CPU medians of %d runs minus a run that only presses Enter\n",
        o_.run.cols, o_.run.rows, o_.cpu ? o_.reps : 0);
    std::printf("%-10s %-10s %10s %12s %11s %9s %11s  %s\n", "scenario", "host", "bytes/u",
                "instr/u", "CPU us/u", "sys us/u", "wall us/u", "line");
    std::vector<std::string> notes;
    for (const scenario& s : chosen_) {
      std::printf("-- %s (u = %s)\n", s.what.c_str(), s.unit.c_str());
      struct fig {
        double bytes, instr, cpu, sys, wall, typed;
      };
      std::map<std::string, fig> figs;
      for (const host_def& h : o_.hosts) {
        // Creates an empty cell when nothing was run for this pair, and its figures then print as
        // "-".
        cell& c = cells_[{s.name, h.name}];
        fig f{median(c.bytes), c.instr, median(c.cpu), median(c.sys), median(c.wall), c.typed};
        figs[h.name] = f;
        std::string line;
        // FAILED is kept for a host without any CPU or instruction figure. If some runs succeeded,
        // the row shows their figures, and the error is added after the verdict below.
        if (c.failed && c.cpu.empty() && std::isnan(c.instr))
          line = "FAILED: " + c.error;
        else if (c.mismatched || !c.mismatch.empty())
          line = "DIFFERS (" + c.mismatch + ")";
        else
          line = "ok";
        if (c.failed && line.rfind("FAILED", 0) != 0) line += "; failures: " + c.error;
        if (h.name == "libedit" && s.paste && line != "ok") line += " [no paste markers]";
        std::printf("%-10s %-10s %10s %12s %11s %9s %11s  %s\n", s.name.c_str(), h.name.c_str(),
                    fmt(f.bytes).c_str(), fmt(f.instr, 0).c_str(), fmt(f.cpu, 2).c_str(),
                    fmt(f.sys, 2).c_str(), fmt(f.wall).c_str(), line.c_str());
        if (!std::isnan(c.instr_first))
          std::printf("%-10s %-10s %10s %12s first tenth, %s last tenth (%s)\n", "", "", "",
                      fmt(c.instr_first, 0).c_str(), fmt(c.instr_last, 0).c_str(),
                      ratio(c.instr_last, c.instr_first).c_str());
        if (!std::isnan(c.typed)) {
          std::string also;
          if (!std::isnan(c.typed_first))
            also = ": first tenth " + fmt(c.typed_first, 0) + ", last tenth " +
                   fmt(c.typed_last, 0) + " (" + ratio(c.typed_last, c.typed_first) + ")";
          if (!s.compare_with.empty()) {
            // The other scenario may not have been chosen. find() is used so that the lookup does
            // not create an empty cell, and the comparison is then left out.
            auto other = cells_.find({s.compare_with, h.name});
            if (other != cells_.end())
              also += " (" + ratio(c.typed, other->second.typed) + " of " + s.compare_with + ")";
          }
          std::printf("%-10s %-10s %10s %12s before Enter%s\n", "", "", "", fmt(c.typed, 0).c_str(),
                      also.c_str());
        }
      }
      // The lowest figure among the hosts other than vorododur, for the column given by the member
      // pointer. Each column looks for its own best, so one ratio row can compare with different
      // peers. With readline at 4, libedit at 5 and vorododur at 6, best is 4 and the ratio 1.50x.
      auto best = [&](double fig::*m) {
        double b = NAN;
        for (const auto& [name, f] : figs) {
          if (name == "vorododur" || std::isnan(f.*m)) continue;
          if (std::isnan(b) || f.*m < b) b = f.*m;
        }
        return b;
      };
      // The ratio row needs vorododur and at least one other host; with --hosts vorododur it is
      // not printed.
      if (figs.count("vorododur") && figs.size() > 1) {
        const fig& v = figs["vorododur"];
        std::printf("%-10s %-10s %10s %12s %11s %9s %11s\n", s.name.c_str(), "ratio",
                    ratio(v.bytes, best(&fig::bytes)).c_str(),
                    ratio(v.instr, best(&fig::instr)).c_str(),
                    ratio(v.cpu, best(&fig::cpu)).c_str(), ratio(v.sys, best(&fig::sys)).c_str(),
                    ratio(v.wall, best(&fig::wall)).c_str());
        if (!std::isnan(v.typed))
          std::printf("%-10s %-10s %10s %12s before Enter\n", "", "", "",
                      ratio(v.typed, best(&fig::typed)).c_str());
      }
    }
    std::printf(
        "\nbytes/u: output while the keys were sent (prompt and Enter excluded). instr/u: "
        "user-space instructions\nunder callgrind, minus the Enter-only run; before Enter: the "
        "same counted up to the moment Enter\nwas sent, in both runs, so that what a host does "
        "once at Enter is left out. CPU us/u: user + "
        "system time of the host; sys us/u the system part of it. wall us/u: median\ntime from a key to its last output byte "
        "(keys), or the whole burst per character (pastes).\nIdle: CPU us per second "
        "of idling, from the host's scheduler clock.\nratio: vorododur over the best "
        "of the peers. libedit does not understand bracketed paste markers:\nits paste "
        "figures include what it does with them, and its line holds their remains.\n");
  }

  options o_;
  std::string dir_;
  std::vector<scenario> chosen_;
  // Keyed by scenario name, then host name. Map nodes do not move, so the cell references held in
  // timed() and counted() stay valid when other cells are added.
  std::map<std::pair<std::string, std::string>, cell> cells_;
};

}  // namespace

int main(int argc, char** argv) {
  bench b(parse(argc, argv));
  // b is destroyed after run() has returned, so the work directory is still there while the report
  // is printed.
  return b.run();
}
