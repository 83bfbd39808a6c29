// Process-wide settings a test changes for its own length and puts back however it is left, a
// failed ASSERT's early return included.
#pragma once

#include <locale.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

// A signal's disposition for one scope. flags 0 has no SA_RESTART: an interrupted call fails
// with EINTR, as under a host's own handler.
class test_signal_scope {
 public:
  test_signal_scope(int sig, void (*handler)(int), int flags = 0) : sig_(sig) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig_, &sa, &old_);
  }
  test_signal_scope(const test_signal_scope&) = delete;
  test_signal_scope& operator=(const test_signal_scope&) = delete;
  ~test_signal_scope() { sigaction(sig_, &old_, nullptr); }

 private:
  int sig_;
  struct sigaction old_ {};
};

// The interrupt ending raises SIGINT; with it ignored the readline returns.
struct test_sigint_ignored : test_signal_scope {
  test_sigint_ignored() : test_signal_scope(SIGINT, SIG_IGN) {}
};

// A write to a pipe nobody reads fails with EPIPE instead of ending the test program.
struct test_sigpipe_ignored : test_signal_scope {
  test_sigpipe_ignored() : test_signal_scope(SIGPIPE, SIG_IGN) {}
};

// The locale (all categories) as it was when the scope began, set again when it ends.
class test_locale_scope {
 public:
  test_locale_scope() : saved_(setlocale(LC_ALL, nullptr)) {}
  test_locale_scope(const test_locale_scope&) = delete;
  test_locale_scope& operator=(const test_locale_scope&) = delete;
  ~test_locale_scope() { setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// An environment variable set for one scope, then set back or removed as it was.
class test_env_scope {
 public:
  test_env_scope(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  test_env_scope(const test_env_scope&) = delete;
  test_env_scope& operator=(const test_env_scope&) = delete;
  ~test_env_scope() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};
