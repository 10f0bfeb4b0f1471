#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds on a copy of its seed corpus.
# Usage: fuzz/run.sh BUILD_DIR NAME SECONDS   (NAME as in fuzz/NAME_fuzz.cpp)
# Exits non-zero when the fuzzer finds a crash, a leak, a hang or a sanitizer report.
set -euo pipefail
build=$1 name=$2 seconds=$3
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/fuzz/corpus-work/$name
mkdir -p "$work"
seeds=$root/fuzz/corpus/$name
[ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
artifacts=$build/fuzz-artifacts/$name/
mkdir -p "$artifacts"
echo "fuzz: $name for ${seconds}s"
"$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts" -print_final_stats=1 "$work" 2>"$build/fuzz-$name.log" || {
  tail -n 60 "$build/fuzz-$name.log"
  echo "fuzz: $name FAILED (artifacts in $artifacts)"
  exit 1
}
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$name.log" || true
