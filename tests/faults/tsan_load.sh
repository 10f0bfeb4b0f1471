#!/usr/bin/env bash
# Builds the server with ThreadSanitizer and runs the mixed load test against it.
# Usage: tests/faults/tsan_load.sh [BUILD_DIR [SECONDS]]
#   BUILD_DIR defaults to build-tsan (the ThreadSanitizer build of scripts/test); SECONDS is
#   the load time (default 30). Exits non-zero on a ThreadSanitizer report or a failed stop.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-tsan}
seconds=${2:-30}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLIX_SANITIZE=thread >/dev/null
cmake --build "$build" -j"$(nproc)" --target tallix tallix-digits
TALLIX_TSAN_SECONDS=$seconds TALLIX="$build/tallix" TALLIX_DIGITS="$build/tallix-digits" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$root/tests/faults/tsan_load.py" -v
