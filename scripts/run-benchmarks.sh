#!/usr/bin/env bash
# Runs every benchmark that the build made.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
ran=0
for bench in "$build"/bench/*; do
  [[ -x "$bench" && -f "$bench" ]] || continue
  echo "== $(basename "$bench")"
  "$bench"
  ran=1
done
[[ $ran -eq 1 ]] || echo "no benchmarks built"
