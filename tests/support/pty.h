// A pseudo-terminal pair of a set size: the editor gets the slave, the test drives the master.
// Nothing here uses GoogleTest: the fuzzers and the soak play their terminals with it too.
#pragma once

#include <termios.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

struct test_pty {
  int master = -1;
  int slave = -1;

  // raw: put the slave in raw mode now, so output bytes reach the master untranslated. Readline
  // tests pass false and let the library switch raw mode on itself.
  explicit test_pty(int cols = 80, int rows = 24, bool raw = true);
  test_pty(const test_pty&) = delete;
  test_pty& operator=(const test_pty&) = delete;
  ~test_pty();

  void resize(int cols, int rows);
  void send(std::string_view bytes);  // type on the master
  // One write without waiting: how many bytes went, 0 when the master is full. A player types
  // with it, as waiting for room could wait on an editor that waits on the player.
  size_t send_some(std::string_view bytes);
  // Everything readable from the master until nothing has come for quiet_ms.
  std::string drain(int quiet_ms = 50);
  // Reads until the collected output contains needle or timeout_ms pass; returns what came.
  std::string read_until(std::string_view needle, int timeout_ms = 2000);
  // Everything the slave has written so far: a marker is written behind it and read up to, so
  // no quiet period is waited for. Needs a raw slave (the default).
  std::string collect(int timeout_ms = 2000);
  void close_master();  // hang up: the slave's reads fail from then on
  // Until the master has output to read or wait_ms pass.
  void wait_output(int wait_ms);
  // The library's raw mode is on: typed earlier, keys would be flushed or echoed by the cooked
  // terminal.
  bool raw_on() const;
};

// The terminal modes a readline must leave as it found them.
bool test_same_modes(const termios& a, const termios& b);

// A thread that plays the terminal while the editor runs on the calling thread: step runs again
// and again until the player is destroyed, and returns how many milliseconds to wait for output
// before the next. The player blocks the signals that tests send to interrupt the editor, so
// they land on the editor's thread.
class test_player {
 public:
  test_player(test_pty& pty, std::function<int()> step);
  test_player(const test_player&) = delete;
  test_player& operator=(const test_player&) = delete;
  ~test_player();

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};
