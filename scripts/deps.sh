# Sourced by the other scripts: makes sure the Debian packages a task needs are installed.
# Installs them with apt-get when run as root; otherwise prints the exact command and stops.
vorododur_need() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" ||
      { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; }
  else
    echo "missing packages; install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

VORODODUR_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config)
VORODODUR_TEST_PACKAGES=(libgtest-dev libvterm-dev tmux clang-format mandoc groff-base valgrind)
# The readline layer runs these with it preloaded and compares itself with GNU readline.
VORODODUR_TEST_PACKAGES+=(sqlite3 lua5.4 apcalc libreadline8 libreadline-dev)
# VTE, the terminal widget of GNOME Terminal and others, for the resize test: driven from Python
# on a virtual X display.
VORODODUR_TEST_PACKAGES+=(gir1.2-vte-2.91 python3-gi xvfb xauth)
# GNU screen, another terminal that reflows its rows, for the resize test.
VORODODUR_TEST_PACKAGES+=(screen)
# kitty, which reflows too, with the software OpenGL it draws with, and xterm and rxvt-unicode,
# which cut their rows, on a virtual X display (xvfb, above).
VORODODUR_TEST_PACKAGES+=(kitty libgl1-mesa-dri xterm rxvt-unicode)
# The readline layer's table of Debian's programs, run with and without it.
VORODODUR_TEST_PACKAGES+=(bc units apcalc guile-3.0 postgresql lftp python3 gdb fdisk rlwrap)
# Building the Debian packages (dpkg-buildpackage -us -uc -b) and the test that installs them.
VORODODUR_PACKAGE_PACKAGES=(debhelper dpkg-dev lintian fakeroot)
# node and npm for the emulator test's xterm.js (tests/emulators); a machine whose node came
# with its own npm needs neither.
VORODODUR_NODE_PACKAGES=(nodejs npm)
VORODODUR_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Parallel jobs for ninja and ctest: VORODODUR_JOBS when set, else the processors, at most 8.
if [ -z "${VORODODUR_JOBS:-}" ]; then
  VORODODUR_JOBS=$(nproc 2>/dev/null || echo 2)
  if [ "$VORODODUR_JOBS" -gt 8 ]; then VORODODUR_JOBS=8; fi
fi
