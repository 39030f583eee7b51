#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build and its tests (the
# vector loops' again with each narrower processor form), the threaded tests
# under ThreadSanitizer, each fuzz target for a bounded time, and finally
# every unit test, the front-end's tests and the end-to-end test (both ways)
# again under AddressSanitizer + UBSan. The
# normal build compiles the benchmarks too (not run), so that one that stops
# compiling fails here; the bench preset is for measuring. Every stage fails
# when a test it selected did not run (disabled, skipped, not built, or a
# GoogleTest DISABLED_ case, or one that skipped where scripts/test-skips.txt
# does not allow it), and the fuzz stage when a fuzz target the build
# defines was not built or did not run.
# ZPRT_JOBS: compilers, tests and fuzzers at once (default: every core);
# ZPRT_FUZZ_SECONDS: each fuzzer's time. Sourced, the script only defines its
# stages (normal_stage ... asan_stage), to run one by hand.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=${ZPRT_JOBS:-$(nproc)}
fuzz_seconds=${ZPRT_FUZZ_SECONDS:-10}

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
    # A disabled test is defined: run_ctest names it.
    grep -qE "Test +#[0-9]+: $name( \(Disabled\))?\$" <<<"$listed" || missing+=("$name")
  done
  if (( ${#missing[@]} > 0 )); then
    echo "The build in $dir does not define the tests ${missing[*]}; $option $value finds:"
    grep -E 'Test +#' <<<"$listed" || echo "  none"
    return 1
  fi
}

# ctest's result is 0 when a selected test is disabled or skipped, and a
# GoogleTest program passes with DISABLED_ cases and with skipped ones
# (GTEST_SKIP, which its report writes as run). Each run below therefore
# keeps ctest's JUnit report and its selection of tests with their commands;
# a test program made by zprt_test names its own GoogleTest report in its
# command (--gtest_output), and a test that is no GoogleTest program the same
# report in its environment (ZPRT_TEST_REPORT, zprt_test_report), so that
# every test's cases are read. test_reports clears the reports of the selection
# before the run; after it, it names each test that did not run, each case of
# a report that did not run, each case that skipped where scripts/test-skips.txt
# does not allow it for the build (the folder's name: default, tsan, asan),
# each line of that list whose program ran without the case it names, and
# each passed program that wrote no report (it ended before GoogleTest's
# last case).
# test_reports clear|check <results folder> [build]
test_reports() {
  python3 - "$1" "$2" "${3:-}" scripts/test-skips.txt <<'EOF'
import json, os, pathlib, sys, tempfile, xml.etree.ElementTree as ET

mode, results, build, skips_file = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3], sys.argv[4]
flag = "--gtest_output=xml:"
variable = "ZPRT_TEST_REPORT="
not_run = []


def no_sparse():
    # As the case makes its file: 4 GiB + 10 bytes, with fewer than half its blocks.
    with tempfile.TemporaryFile() as f:
        try:
            os.ftruncate(f.fileno(), (1 << 32) + 10)
        except OSError:
            return True
        return os.fstat(f.fileno()).st_blocks * 512 >= ((1 << 32) + 10) // 2


conditions = {"always": lambda: True, "root": lambda: os.geteuid() == 0, "no-sparse": no_sparse}


def allowed_skips():
    """This build's lines of the list: (test, case, condition, line number)."""
    lines = []
    for number, line in enumerate(pathlib.Path(skips_file).read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = line.split(None, 3)
        test, _, case = fields[2].partition(":") if len(fields) == 4 else ("", "", "")
        if not case or fields[1] not in conditions:
            raise ValueError(f"{skips_file}:{number} is not <builds> <when> <test>:<case> <why>: {line}")
        # A case is named whole: a pattern would let a case added later skip unseen.
        if any(char in case for char in "*?["):
            raise ValueError(f"{skips_file}:{number} names no one case but a pattern ({case}): name each case")
        if build in fields[0].split(","):
            lines.append((test, case, fields[1], number))
    return lines


try:
    reports = {}
    for test in json.loads((results / "tests.json").read_text())["tests"]:
        environment = [item for prop in test.get("properties", []) if prop.get("name") == "ENVIRONMENT"
                       for item in prop.get("value", [])]
        for word in test.get("command", []) + environment:
            if word.startswith(flag) or word.startswith(variable):
                reports[test["name"]] = pathlib.Path(word.partition(":")[2] if word.startswith(flag)
                                                     else word[len(variable):])
    if mode == "clear":
        for report in reports.values():
            report.unlink(missing_ok=True)
        sys.exit()
    allowed = allowed_skips()
    for case in ET.parse(results / "ctest.xml").getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        if status not in ("run", "fail"):
            skipped = case.find("skipped")
            why = skipped.get("message") if skipped is not None else case.findtext("system-out")
            not_run.append(f"{name} ({(why or '').strip() or status})")
        elif name in reports and reports[name].exists():
            ran = []
            for test in ET.parse(reports[name]).getroot().iter("testcase"):
                full = f"{test.get('classname')}.{test.get('name')}"
                ran.append(full)
                if test.get("status") != "run":
                    not_run.append(f"{name}: {full} (disabled)")
                elif test.get("result") == "skipped":
                    skipped = test.find("skipped")
                    why = " ".join((skipped.get("message") or "" if skipped is not None else "").split())
                    whens = [when for test_name, allowed_case, when, _ in allowed
                             if test_name == name and allowed_case == full]
                    if not any(conditions[when]() for when in whens):
                        where = f"only where {' or '.join(whens)}" if whens else "nowhere"
                        not_run.append(f"{name}: {full} (skipped: {why}; {skips_file} allows it in the {build}"
                                       f" build {where})")
            for test_name, allowed_case, _, number in allowed:
                if test_name == name and allowed_case not in ran:
                    not_run.append(f"{name} has no case {allowed_case}, which {skips_file}:{number} allows to skip")
        elif name in reports and status == "run":
            not_run.append(f"{name} (passed, but its program wrote no report {reports[name]})")
except (OSError, ValueError, KeyError, ET.ParseError) as error:
    sys.exit(f"The test results in {results} cannot be read: {error}")
if not_run:
    sys.exit(f"These tests did not run ({results}):\n  " + "\n  ".join(not_run))
EOF
}

# run_ctest <build folder> <results name> [ctest options]: ctest, then the
# check above on its results, kept in <build folder>/test-results/<results name>.
run_ctest() {
  local dir=$1 results rc=0
  results="$(cd "$dir" && pwd)/test-results/$2"
  shift 2
  rm -rf "$results"
  mkdir -p "$results"
  ctest --test-dir "$dir" --show-only=json-v1 "$@" >"$results/tests.json" || return 1
  test_reports clear "$results" || return 1
  ctest --no-tests=error --test-dir "$dir" --output-on-failure --output-junit "$results/ctest.xml" "$@" || rc=1
  test_reports check "$results" "$(basename "$dir")" || rc=1
  return "$rc"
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
  run_ctest "$dir" e2e -j 2 -L e2e "$@" >"$dir/e2e-tests.log" 2>&1 &
  e2e=$!
  run_ctest "$dir" others -j "$jobs" -LE e2e "$@" || rc=1
  wait "$e2e" || rc=1
  cat "$dir/e2e-tests.log"
  return "$rc"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

normal_stage() {
  step "normal build and tests"
  build default
  run_tests build/default
}

vector_stage() {
  step "vector loops capped at SSE2, then at AVX2"
  # The tests of every unit that picks a vector form at load, and the demo
  # goldens, again with the narrower forms an older processor or a virtual
  # machine runs (about a second each).
  local vector_tests=(platform stringconv bmp bilinear bmpconv decjpg demo_render) vector_regex cap
  vector_regex="^($(IFS='|'; echo "${vector_tests[*]}"))\$"
  require_tests build/default -R "$vector_regex" "${vector_tests[@]}"
  for cap in sse2 avx2; do
    ZPRT_CPU=$cap run_ctest build/default "$cap" -j "$jobs" -R "$vector_regex"
  done
}

# The threaded tests, each marked TSAN in its CMakeLists.txt (zprt_test),
# which labels it tsan and builds it in the ThreadSanitizer run. By name, as
# one that lost its mark would leave the stage passing without it.
tsan_tests=(testkit callmem_threads callnet callthrd fork_locks fork_order gen libmm_threads rootclass_threads
  srvrootpaths xmlpa_threads zpuit_threads genznsl_lookup manucsr4fr0_threads ucsrswitch ctxlib_threads
  manzprt_zsites manzprt_zsites_events processor_threads taskmanager zprt_headless zprt_headless_net
  libftext_threads libicuext_threads packfile packfile_read zsdlelem_threads demo_render_threads
  errslide_threads genzsdl_threads manzsdl_threads)

tsan_stage() {  # [ctest options], to narrow it by hand
  step "threaded tests under ThreadSanitizer"
  build tsan tsan_tests
  require_tests build/tsan -L tsan "${tsan_tests[@]}"
  run_ctest build/tsan tsan -j "$jobs" -L tsan "$@"
}

asan_build_stage() {
  step "sanitizer build"
  build asan
}

fuzz_one() {  # name program source-folder: runs it on a copy of its seeds; prints its log's tail on a finding
  local name=$1 fuzzer=$2 corpus seeds log
  corpus=$(mktemp -d)
  seeds="$3/corpus/${name#fuzz_}"
  [[ -d "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
  local dict=()
  [[ -f "$seeds.dict" ]] && dict=(-dict="$seeds.dict")
  log="build/asan/$name.log"
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "${dict[@]}" "$corpus" >"$log" 2>&1; then
    printf '%s: FAILED\n%s\n' "$name" "$(tail -n 60 "$log")"
    rm -rf "$corpus"
    return 1
  fi
  rm -rf "$corpus"
  # libFuzzer ends a run it made with "Done <n> runs in <s> second(s)".
  if ! grep -qE '^Done [1-9][0-9]* runs' "$log"; then
    printf '%s: did not run: ended with 0 and no "Done <n> runs" line\n%s\n' "$name" "$(tail -n 20 "$log")"
    return 1
  fi
  echo "$name: ok"
}

fuzz_stage() {
  step "fuzz targets, ${fuzz_seconds}s each"
  # The fuzz targets the build defines, from the list its configuration
  # writes (name, program, source folder), not from the programs found.
  local list=build/asan/fuzz_targets.txt lines=() line name program source unbuilt=()
  [[ -f "$list" ]] && mapfile -t lines <"$list"
  if (( ${#lines[@]} == 0 )); then
    echo "$list names no fuzz target: the asan build defines none (ZPRT_BUILD_FUZZ off?)"
    return 1
  fi
  for line in "${lines[@]}"; do
    IFS=$'\t' read -r name program source <<<"$line"
    [[ -x "$program" ]] || unbuilt+=("$name ($program)")
  done
  if (( ${#unbuilt[@]} > 0 )); then
    printf 'These fuzz targets of the asan build were not built:\n'
    printf '  %s\n' "${unbuilt[@]}"
    return 1
  fi
  # Each fuzzer is one thread: one a core.
  local running=0 failed=0
  for line in "${lines[@]}"; do
    IFS=$'\t' read -r name program source <<<"$line"
    fuzz_one "$name" "$program" "$source" </dev/null &
    running=$((running + 1))
    if (( running >= jobs )); then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while (( running > 0 )); do
    wait -n || failed=1
    running=$((running - 1))
  done
  (( failed == 0 ))
}

asan_stage() {
  step "unit tests, the front-end's tests and the end-to-end test under ASan + UBSan"
  # The libraries that only Qt drives keep blocks for the life of the process
  # (tests/frontend/lsan.supp says which and why); our code is never suppressed.
  # The sanitizers split their options at spaces and colons: the file's path
  # goes in double quotes.
  local suppressions=$PWD/tests/frontend/lsan.supp
  LSAN_OPTIONS="suppressions=\"$suppressions\"" run_tests build/asan
}

# Sourced: the stages are defined, none is run.
(return 0 2>/dev/null) && return 0

bash scripts/install-deps.sh
normal_stage
vector_stage
tsan_stage
asan_build_stage
fuzz_stage
asan_stage
