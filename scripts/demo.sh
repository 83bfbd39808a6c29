#!/usr/bin/env bash
# Builds the demo program and runs it. Arguments are passed to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vorododur_need "${VORODODUR_BUILD_PACKAGES[@]}"
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORODODUR_TESTS=OFF >/dev/null
ninja -C build/demo vorododur-demo >/dev/null
exec build/demo/examples/vorododur-demo "$@"
