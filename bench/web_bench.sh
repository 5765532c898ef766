#!/usr/bin/env bash
# The web element's size, decoding and loading figures beside the native
# core's, in one run (bench/web/web_bench.mjs says what each one is).
#   bench/web_bench.sh [BUILD_DIR] [ROUNDS] [TIMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
scripts/web
cmake --build "$build" --target bench_web_peer -j "${QUENLO_JOBS:-3}"
exec node bench/web/web_bench.mjs "$build/bench/bench_web_peer" "${2:-20}" "${3:-5}"
