#!/usr/bin/env bash
# Fuzzes the text readers: builds the libFuzzer targets of tests/fuzz with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer (only the text
# layer, toolkit/textio/, and the process library it stops through,
# toolkit/process/; nothing numerical), runs every kept regression
# input once, then fuzzes each target for a bounded time from its seed corpus.
# Any finding (crash, sanitizer report, timeout, stop of the process, broken
# invariant) makes the script fail; the input that found it is left in
# <build>/findings/ and belongs, once fixed, in tests/fuzz/regressions/<target>/.
#
#   QUORIX_FUZZ_SECONDS   seconds of fuzzing per target (default 30; 0 runs the
#                         regressions and the seed corpus only)
#   QUORIX_FUZZ_BUILD     build directory (default build-fuzz)
#   QUORIX_FUZZ_CXX       compiler (default clang++)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QUORIX_FUZZ_SECONDS:-30}
build=${QUORIX_FUZZ_BUILD:-build-fuzz}
cxx=${QUORIX_FUZZ_CXX:-clang++}

targets=(free_read param_group)
# The text layer and the process library: they need nothing else of the toolkit.
sources=(toolkit/textio/*.cpp toolkit/process/*.cpp)

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (scripts/setup.sh installs clang)" >&2
  exit 1
fi

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Werror
  -D_GLIBCXX_ASSERTIONS -fsanitize=address,undefined -fno-sanitize-recover=all -Itoolkit)

mkdir -p "$build/obj" "$build/findings"

# Compile the text layer side by side; each failure is reported.
pids=()
objects=()
for src in "${sources[@]}"; do
  s=$(basename "$src" .cpp)
  objects+=("$build/obj/$s.o")
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$build/obj/$s.o" &
  pids+=($!)
done
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -Itests/fuzz "tests/fuzz/${t}_fuzz.cpp" -c -o "$build/obj/${t}_fuzz.o" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
((failed == 0)) || { echo "fuzz: build failed" >&2; exit 1; }
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$build/obj/${t}_fuzz.o" "${objects[@]}" -o "$build/${t}_fuzz"
done

# Readable stack traces when a versioned symbolizer is all there is.
if ! command -v llvm-symbolizer >/dev/null && command -v llvm-symbolizer-14 >/dev/null; then
  export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14)}
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
common=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

status=0
for t in "${targets[@]}"; do
  log="$build/$t.log"
  : >"$log"

  # Every input that once found something, once each.
  regressions=()
  if [[ -d tests/fuzz/regressions/$t ]]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "tests/fuzz/regressions/$t" -type f ! -name '.*' ! -name '*.md' -print0 | sort -z)
  fi
  if ((${#regressions[@]})); then
    if ! "$build/${t}_fuzz" "${common[@]}" "${regressions[@]}" >>"$log" 2>&1; then
      echo "fuzz: $t: a regression input fails again; see $log" >&2
      tail -n 40 "$log" >&2
      status=1
      continue
    fi
  fi

  # The seed corpus, then new inputs for the time given. New corpus entries go
  # to the build directory, never into the source tree.
  work="$build/corpus/$t"
  mkdir -p "$work"
  budget=(-max_total_time="$seconds")
  ((seconds > 0)) || budget=(-runs=0)
  if "$build/${t}_fuzz" "${common[@]}" "${budget[@]}" -dict="tests/fuzz/$t.dict" \
    -artifact_prefix="$build/findings/$t-" "$work" "tests/fuzz/corpus/$t" >>"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
    echo "fuzz: $t: ${#regressions[@]} regression inputs, ${runs:-?} runs in ${seconds} s, no finding"
  else
    echo "fuzz: $t: FINDING; the input is in $build/findings/, the log in $log" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done
exit "$status"
