#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build and its tests (the
# vector loops' again with each narrower processor form), the threaded tests
# under ThreadSanitizer, each fuzz target for a bounded time, and finally
# every unit test, the front-end's tests and the end-to-end test (both ways)
# again under AddressSanitizer + UBSan. The
# normal build compiles the benchmarks too (not run), so that one that stops
# compiling fails here; the bench preset is for measuring.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${ZPRT_FUZZ_SECONDS:-10}
bash scripts/install-deps.sh

step() { printf '\n==> %s\n' "$*"; }
build() {  # preset [target]
  # A warning fails the build, so that none lands. Every target is the
  # project's own; the compilers report nothing from the system's and the
  # third-party packages' headers, which come in as system headers. One pass:
  # where the checkout's path holds an apostrophe or an ampersand, Debian 12's
  # Ninja misreads the compilers' dependency files and would build it all again.
  cmake --preset "$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  local log="build/$1/build.log"
  if ! cmake --build "build/$1" -j "$jobs" ${2:+--target "$2"} >"$log" 2>&1; then
    grep -E -A 30 '^FAILED' "$log" | head -n 300 || true
    echo "The build of $1 failed; its whole output is in $log"
    return 1
  fi
}

# Every ctest run below has --no-tests=error: ctest that finds no test says
# "No tests were found!!!" and returns 0, so a configure condition that
# dropped a stage's tests would pass unseen. A stage that runs a known set
# first checks that the build defines each of its tests, as one dropped would
# still leave others to run.
# require_tests <build folder> <selection option> <value> <name>...
require_tests() {
  local dir=$1 option=$2 value=$3 name listed missing=()
  shift 3
  listed=$(ctest --test-dir "$dir" -N "$option" "$value")
  for name in "$@"; do
    grep -qE "Test +#[0-9]+: $name\$" <<<"$listed" || missing+=("$name")
  done
  if (( ${#missing[@]} > 0 )); then
    echo "The build in $dir does not define the tests ${missing[*]}; $option $value finds:"
    grep -E 'Test +#' <<<"$listed" || echo "  none"
    return 1
  fi
}

# The end-to-end tests of every build with the front-end: tests/e2e's, and
# the front-end's fatal alert on a real X server (tests/frontend/app).
e2e_tests=(player_e2e player_e2e_wm player_leap_links_installed player_fatal_alert)

# run_tests <build folder> [ctest options]: every test of the build. The
# end-to-end tests spend most of their time waiting on the X server and the
# player, so they run beside the others (two at a time, their output shown
# after) rather than holding the slots of tests that need a core.
run_tests() {
  local dir=$1 rc=0 e2e
  shift
  require_tests "$dir" -L e2e "${e2e_tests[@]}" || return 1
  ctest --no-tests=error --test-dir "$dir" --output-on-failure -j 2 -L e2e "$@" >"$dir/e2e-tests.log" 2>&1 &
  e2e=$!
  ctest --no-tests=error --test-dir "$dir" --output-on-failure -j "$jobs" -LE e2e "$@" || rc=1
  wait "$e2e" || rc=1
  cat "$dir/e2e-tests.log"
  return "$rc"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

step "normal build and tests"
build default
run_tests build/default

step "vector loops capped at SSE2, then at AVX2"
# The tests of every unit that picks a vector form at load, and the demo
# goldens, again with the narrower forms an older processor or a virtual
# machine runs (about a second each).
vector_tests=(platform stringconv bmp bilinear bmpconv decjpg demo_render)
vector_regex="^($(IFS='|'; echo "${vector_tests[*]}"))\$"
require_tests build/default -R "$vector_regex" "${vector_tests[@]}"
for cap in sse2 avx2; do
  ZPRT_CPU=$cap ctest --no-tests=error --test-dir build/default --output-on-failure -j "$jobs" -R "$vector_regex"
done

step "threaded tests under ThreadSanitizer"
build tsan tsan_tests
ctest --no-tests=error --test-dir build/tsan --output-on-failure -j "$jobs" -L tsan

step "sanitizer build"
build asan

step "fuzz targets, ${fuzz_seconds}s each"
fuzz_one() {  # fuzzer: runs it on a copy of its seeds; prints its log's tail on a finding
  local fuzzer=$1 name unit corpus seeds log
  name=$(basename "$fuzzer")
  unit=${fuzzer#build/asan/tests/}; unit=${unit%/*}  # <subsystem>/<unit>
  corpus=$(mktemp -d)
  seeds="tests/$unit/corpus/${name#fuzz_}"
  [[ -d "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
  local dict=()
  [[ -f "$seeds.dict" ]] && dict=(-dict="$seeds.dict")
  log="build/asan/$name.log"
  if "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "${dict[@]}" "$corpus" >"$log" 2>&1; then
    echo "$name: ok"
    rm -rf "$corpus"
  else
    printf '%s: FAILED\n%s\n' "$name" "$(tail -n 60 "$log")"
    rm -rf "$corpus"
    return 1
  fi
}
# Each fuzzer is one thread: one a core.
fuzz_parallel=$jobs
fuzz_running=0
fuzz_failed=0
for fuzzer in build/asan/tests/*/*/fuzz_*; do
  [[ -x "$fuzzer" ]] || continue
  fuzz_one "$fuzzer" &
  fuzz_running=$((fuzz_running + 1))
  if (( fuzz_running >= fuzz_parallel )); then
    wait -n || fuzz_failed=1
    fuzz_running=$((fuzz_running - 1))
  fi
done
while (( fuzz_running > 0 )); do
  wait -n || fuzz_failed=1
  fuzz_running=$((fuzz_running - 1))
done
(( fuzz_failed == 0 )) || exit 1

step "unit tests, the front-end's tests and the end-to-end test under ASan + UBSan"
# The libraries that only Qt drives keep blocks for the life of the process
# (tests/frontend/lsan.supp says which and why); our code is never suppressed.
# The sanitizers split their options at spaces and colons: the file's path
# goes in double quotes.
suppressions=$PWD/tests/frontend/lsan.supp
LSAN_OPTIONS="suppressions=\"$suppressions\"" run_tests build/asan
