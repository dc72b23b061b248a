#!/usr/bin/env bash
# Set up, build, run every test; then every test once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
# One BLAS thread a process keeps the many test processes from each starting an
# idle thread pool; the tests labelled "threads" (stop signals, two processes
# at once) run without that setting, with the threads a user's run has.
one_blas_thread=(env OPENBLAS_NUM_THREADS=1)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
"${one_blas_thread[@]}" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -LE threads
env -u OPENBLAS_NUM_THREADS ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -L threads

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORIX_SANITIZE=ON -DQUORIX_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"${one_blas_thread[@]}" ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|e2e' -LE threads --timeout 600
env -u OPENBLAS_NUM_THREADS ctest --test-dir build-asan --output-on-failure -j "$jobs" -L threads --timeout 600

# The text readers under libFuzzer with ASan and UBSan, about a minute in all.
bash scripts/fuzz.sh
