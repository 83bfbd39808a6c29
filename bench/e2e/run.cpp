/*
 * Runs one host program on a pseudo-terminal, feeds it a plan of steps and measures what it costs.
 * run_host drives a session through start, wait_prompt, run_plan, before_enter and finish in that
 * order, and the first failure ends the chain. Between steps, settle() decides from the terminal's
 * silence and the kernel's process status that the host waits for input again. The session writes
 * counts, times and the first error straight into the caller's run_result; the log and the
 * returned line are read from files after it has ended.
 */
#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

double seconds_between(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct proc_status {
  char state = '?';  // '?' once the process is gone
  long long voluntary_switches = -1;
};

// The kernel's view of the host: whether it sleeps, and how often it went to sleep by itself. A
// host that slept once more since a key was sent, sleeps now, and has written nothing for a
// while is waiting for the next key.
proc_status read_status(pid_t pid) {
  // Both fields keep their defaults when the file cannot be opened, which callers take as a host
  // that is gone. A line such as "State: S (sleeping)" yields 'S'.
  proc_status st;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return st;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "State:", 6) == 0) {
      const char* p = line + 6;
      while (*p == ' ' || *p == '\t') ++p;
      st.state = *p;
    } else if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) {
      st.voluntary_switches = std::atoll(line + 24);
    }
  }
  std::fclose(f);
  return st;
}

// CPU time the host's main thread has run, in nanoseconds: exact, unlike the tick-sampled
// split of the resource usage, so it can tell a few microseconds of an idle second.
double read_cpu_ns(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return NAN;
  unsigned long long ns = 0;
  int got = std::fscanf(f, "%llu", &ns);
  std::fclose(f);
  return got == 1 ? static_cast<double>(ns) : NAN;
}

// One host process and the master side of its terminal. Options and result are held by reference
// and must outlive the session. The destructor stops whatever is left, so a step may fail and
// return without cleaning up.
class session {
 public:
  session(const run_options& options, run_result& result) : opt_(options), res_(result) {}
  ~session() { stop(); }

  bool start(const std::vector<std::string>& argv, const std::string& log_path) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(opt_.cols);
    ws.ws_row = static_cast<unsigned short>(opt_.rows);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) return fail("openpty failed");
    // The wrapper comes first, so with callgrind the program executed is valgrind and the host's
    // command line becomes its arguments.
    std::vector<std::string> full = opt_.wrapper;
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // These pointers lead into the strings of full, which must not change from here to the exec.
    for (auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::string home = "HOME=" + opt_.work_dir;
    pid_ = fork();
    if (pid_ < 0) return fail("fork failed");
    if (pid_ == 0) {
      // Only a session leader without a controlling terminal can take one, so setsid has to come
      // before the ioctl.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(slave, 0);
      dup2(slave, 1);
      // Errors go to the log, so they are not counted as terminal output; if the log cannot be
      // opened, they go to the terminal after all.
      dup2(log >= 0 ? log : slave, 2);
      if (slave > 2) close(slave);
      if (log > 2) close(log);
      close(master_);
      // The same terminal type and locale for every host, and no user init files.
      setenv("TERM", "xterm", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("INPUTRC", "/dev/null", 1);
      // putenv keeps the pointer and makes no copy, so home is built before the fork and lives
      // until the exec.
      putenv(const_cast<char*>(home.c_str()));
      unsetenv("COLUMNS");
      unsetenv("LINES");
      execvp(args[0], args.data());
      // _exit leaves out the exit handlers and buffered output copied from the parent; 127 is the
      // shell's status for a command that was not found.
      _exit(127);
    }
    // While the parent held its own slave descriptor, the master would not report that the host
    // had closed the terminal.
    close(slave);
    // Non-blocking, so drain() can read until nothing is left and send() gets EAGAIN on a full
    // queue instead of hanging.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Reads whatever the host has written; false once the pty is closed or broken.
  bool drain(uint64_t* counter, std::string* keep) {
    char chunk[65536];
    for (;;) {
      ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) {
        *counter += static_cast<uint64_t>(n);
        if (keep) keep->append(chunk, static_cast<size_t>(n));
        last_output_ = clock_type::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;  // EIO: every slave descriptor is closed
    }
  }

  // Waits until the host sleeps again after the given switch count and stays silent.
  bool settle(long long switches_before, uint64_t* counter, std::string* keep,
              int timeout_ms = -1) {
    auto deadline = clock_type::now() +
                    std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : opt_.settle_timeout_ms);
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      // The silence is measured by this timeout: any output starts a new wait of quiet_ms.
      int r = poll(&p, 1, opt_.quiet_ms);
      if (r < 0 && errno != EINTR) return fail("poll failed");
      if (r > 0) {
        if (!drain(counter, keep)) return fail("the host closed the terminal");
        continue;
      }
      if (r == 0) {
        proc_status st = read_status(pid_);
        if (st.state == '?' || st.state == 'Z') return fail("the host exited early");
        // Sleeping is not enough, since the host may not have woken for the key yet. With 41
        // switches before the key, it must be asleep with at least 42.
        if (st.state == 'S' && st.voluntary_switches > switches_before) return true;
      }
      if (clock_type::now() > deadline) return fail("the host did not settle in time");
    }
  }

  long long switches() { return read_status(pid_).voluntary_switches; }

  // Sends bytes, draining output whenever the terminal's input queue is full.
  bool send(const std::string& bytes, uint64_t* counter) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + off, std::min<size_t>(bytes.size() - off, 4096));
      if (n > 0) {
        off += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return fail("write to the pty failed");
      pollfd p{master_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN) && !drain(counter, nullptr))
        return fail("the host closed the terminal");
      proc_status st = read_status(pid_);
      if (st.state == '?' || st.state == 'Z') return fail("the host exited early");
    }
    return true;
  }

  bool wait_prompt(const std::string& prompt) {
    // Collected over all reads, so a prompt split between two of them is still found.
    std::string seen;
    auto deadline = clock_type::now() + std::chrono::milliseconds(opt_.settle_timeout_ms * 4);
    while (seen.find(prompt) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && !drain(&res_.bytes_start, &seen))
        return fail("the host closed the terminal before its prompt");
      proc_status st = read_status(pid_);
      if (st.state == '?' || st.state == 'Z') return fail("the host exited before its prompt");
      if (clock_type::now() > deadline) return fail("no prompt");
    }
    // Counting from 0, any voluntary sleep so far will do; what matters here is that the host is
    // asleep and silent after its prompt.
    return settle(0, &res_.bytes_start, nullptr, opt_.settle_timeout_ms * 4);
  }

  bool run_plan(const std::vector<step>& plan) {
    auto t0 = clock_type::now();
    for (const step& s : plan) {
      if (s.kind == step_kind::idle) {
        double cpu_before = read_cpu_ns(pid_);
        auto until = clock_type::now() + std::chrono::duration<double>(s.seconds);
        while (clock_type::now() < until) {
          pollfd p{master_, POLLIN, 0};
          if (poll(&p, 1, 50) > 0 && !drain(&res_.bytes_keys, nullptr))
            return fail("the host closed the terminal");
        }
        res_.idle_cpu_ns += read_cpu_ns(pid_) - cpu_before;
        continue;
      }
      // Read before the bytes go out. Read afterwards, the count could already include the host's
      // return to sleep, and settle() would wait for one more that does not come.
      long long before = switches();
      auto sent = clock_type::now();
      // A key that brings no output thus gets a latency of 0, not a time left from the step
      // before.
      last_output_ = sent;
      if (!send(s.bytes, &res_.bytes_keys)) return false;
      int timeout = s.kind == step_kind::burst ? opt_.settle_timeout_ms * 20 : -1;
      if (!settle(before, &res_.bytes_keys, nullptr, timeout)) return false;
      // The latency ends at the last output read, so the silence that settle() waits for is not
      // part of it. The wall time below does include that wait.
      if (s.kind == step_kind::key)
        res_.latency_us.push_back(seconds_between(sent, last_output_) * 1e6);
    }
    res_.wall_keys_s = seconds_between(t0, clock_type::now());
    return true;
  }

  // The command run before Enter, with the host's pid, waited for.
  bool before_enter() {
    if (opt_.before_enter.empty()) return true;
    pid_t child = fork();
    if (child < 0) return fail("fork failed");
    if (child == 0) {
      std::vector<std::string> full = opt_.before_enter;
      full.push_back(std::to_string(pid_));
      std::vector<char*> args;
      for (auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    // The host may write while the command runs: keep draining.
    for (;;) {
      int status = 0;
      // Polled without blocking: a host stuck on a full terminal could not act on the command, and
      // the command would not end.
      pid_t r = waitpid(child, &status, WNOHANG);
      if (r == child) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
          return fail("the command before Enter failed");
        return true;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0 && !drain(&res_.bytes_keys, nullptr))
        return fail("the host closed the terminal");
    }
  }

  // Enter, then everything up to the host's exit.
  bool finish() {
    if (!send("\r", &res_.bytes_end)) return false;
    auto deadline = clock_type::now() + std::chrono::milliseconds(opt_.settle_timeout_ms * 20);
    bool open = true;
    for (;;) {
      if (open) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) open = drain(&res_.bytes_end, nullptr);
      } else {
        // The terminal is closed but the process not yet reaped; a short sleep keeps the loop from
        // spinning.
        usleep(2000);
      }
      int status = 0;
      rusage usage{};
      // wait4 reaps the host and returns its resource usage in one step. The times cover the whole
      // life of the process, which is why the caller subtracts a baseline run.
      pid_t r = wait4(pid_, &status, WNOHANG, &usage);
      if (r == pid_) {
        // The id may be reused once the process is reaped, so it is cleared to keep stop() from
        // killing another process.
        pid_ = -1;
        if (open) drain(&res_.bytes_end, nullptr);
        res_.cpu_us = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        res_.sys_us = static_cast<double>(usage.ru_stime.tv_sec) * 1e6 +
                      static_cast<double>(usage.ru_stime.tv_usec);
        if (WIFEXITED(status)) res_.exit_status = WEXITSTATUS(status);
        return true;
      }
      if (clock_type::now() > deadline) return fail("the host did not exit after Enter");
    }
  }

  // Kills a host that is still running and reaps it, so no zombie stays behind. Both members are
  // reset, which makes a second call harmless.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

 private:
  // Keeps the first reason, as later failures tend to follow from it, and returns false so that
  // callers can fail and return in one statement.
  bool fail(const std::string& why) {
    if (res_.error.empty()) res_.error = why;
    return false;
  }

  const run_options& opt_;
  run_result& res_;
  int master_ = -1;
  pid_t pid_ = -1;
  clock_type::time_point last_output_{};
};

// A file that cannot be opened reads as an empty string, the same as an empty file; run_host tells
// the two apart by the exit status.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

run_result run_host(const std::vector<std::string>& argv, const std::vector<step>& plan,
                    const run_options& options, const std::string& result_path) {
  run_result res;
  std::string log_path = result_path + ".log";
  // A result left by an earlier run under the same name must not be read as this run's line.
  std::remove(result_path.c_str());
  {
    // The inner scope ends the session before the files are read, so the host can no longer be
    // writing to them.
    session s(options, res);
    if (s.start(argv, log_path) && s.wait_prompt("> ") && s.run_plan(plan) && s.before_enter() &&
        s.finish()) {
      if (res.exit_status != 0)
        res.error =
            "the host returned no line (exit status " + std::to_string(res.exit_status) + ")";
    }
  }
  res.log = read_file(log_path);
  res.line = read_file(result_path);
  res.ok = res.error.empty();
  return res;
}

}  // namespace e2e
