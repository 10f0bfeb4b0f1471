#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build.
# Usage: fuzz/run-all.sh BUILD_DIR [SECONDS]
# Without SECONDS the GIF reader runs 20 s and every other target 10 s.
set -euo pipefail
build=$1 seconds=${2:-}
cd "$(dirname "$0")"
status=0
for src in *_fuzz.cpp; do
  [ -e "$src" ] || continue
  name=${src%_fuzz.cpp}
  s=$seconds
  if [ -z "$s" ]; then
    if [ "$name" = gif ]; then s=20; else s=10; fi
  fi
  ./run.sh "$build" "$name" "$s" || status=1
done
exit $status
