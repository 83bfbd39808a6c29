// A pseudo-terminal pair of a set size: the editor gets the slave, the test drives the master.
#pragma once

#include <string>
#include <string_view>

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
  // Everything readable from the master until nothing has come for quiet_ms.
  std::string drain(int quiet_ms = 50);
  // Reads until the collected output contains needle or timeout_ms pass; returns what came.
  std::string read_until(std::string_view needle, int timeout_ms = 2000);
  // Everything the slave has written so far: a marker is written behind it and read up to, so
  // no quiet period is waited for. Needs a raw slave (the default).
  std::string collect(int timeout_ms = 2000);
  void close_master();  // hang up: the slave's reads fail from then on
};
