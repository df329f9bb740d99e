#!/usr/bin/env bash
# Installs what is missing, builds, starts the servers the tests need and runs the test suite:
# the whole suite under the address and undefined-behaviour sanitizers, and the widget-free engine and
# parser tests once more under the thread sanitizer. The tests that need a Firebird server run
# against a 3.0 and a 4.0 server (the 4.0 copies are named "... [Firebird 4.0]").
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc)

bash scripts/deps.sh

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/varkest-test.XXXXXX")
export VARKEST_TEST_SCRATCH="$SCRATCH"
cleanup() {
  bash scripts/firebird.sh stop "$SCRATCH/firebird" || true
  bash scripts/firebird.sh stop "$SCRATCH/firebird4" || true
  [ -n "${VARKEST_SFTP_USER:-}" ] && bash scripts/sftp-account.sh remove || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

PORT=$(bash scripts/firebird.sh freeport)
bash scripts/firebird.sh start "$SCRATCH/firebird" "$PORT"
eval "$(bash scripts/firebird.sh env "$SCRATCH/firebird")"
# The 4.0 server comes from a Debian 13 tree that needs root and the Debian mirror; without it the
# 4.0 copies are left out and the 3.0 run goes on.
CTEST_SELECT=()
fb4_status=0
bash scripts/firebird.sh start4 "$SCRATCH/firebird4" "$(bash scripts/firebird.sh freeport)" \
  >/dev/null 2>"$SCRATCH/firebird4.err" || fb4_status=$?
if [ "$fb4_status" -eq 0 ]; then
  eval "$(bash scripts/firebird.sh env "$SCRATCH/firebird4")"
elif [ "$fb4_status" -eq 3 ]; then
  echo "scripts/test.sh: the Firebird 4.0 run is skipped: $(sed 's/^firebird.sh: no Firebird 4.0 server: //' "$SCRATCH/firebird4.err")"
  CTEST_SELECT=(-LE firebird4.0)
else
  cat "$SCRATCH/firebird4.err" >&2
  exit 1
fi
# The update check's SFTP test logs in with a throwaway account (only when run as root), one of
# this run's own: runs side by side on one machine would reset each other's password.
export VARKEST_SFTP_USER="varkest-sftp-$$"
eval "$(bash scripts/sftp-account.sh env "$SCRATCH/sftp")"

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  ninja -C "$dir" -j "$JOBS"
}

# A retry keeps one slow moment from sinking the run, but a test that passed only on a retry is
# a fault: every such test is listed at the end.
FLAKY=()
run_tests() {
  local dir=$1 result=0
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --repeat until-pass:3 --timeout 600 \
    ${CTEST_SELECT[@]+"${CTEST_SELECT[@]}"} || result=1
  mapfile -t -O "${#FLAKY[@]}" FLAKY < <(passed_on_retry "$dir/Testing/Temporary/LastTest.log" "$dir")
  return $result
}

# From ctest's log of every attempt: the tests that failed an attempt and passed a later one.
passed_on_retry() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import re, sys
log, build = sys.argv[1], sys.argv[2]
name, failed, flaky = None, set(), []
for line in open(log, errors="replace"):
    m = re.match(r"\d+/\d+ Test: (.*)$", line.rstrip("\n"))
    if m:
        name = m.group(1)
    elif name and line.startswith("Test Failed"):
        failed.add(name)
    elif name and line.startswith("Test Passed") and name in failed and name not in flaky:
        flaky.append(name)
for n in flaky:
    print(f"{n} ({build})")
EOF
}

status=0

build build-asan -DVARKEST_SANITIZE=address
# LeakSanitizer's stop-the-world tracer is not reliable beside the client library's threads;
# the address and undefined-behaviour checks stay on.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_tests build-asan || status=1

build build-tsan -DVARKEST_SANITIZE=thread -DVARKEST_BUILD_BENCH=OFF
export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
run_tests build-tsan || status=1

for t in ${FLAKY[@]+"${FLAKY[@]}"}; do echo "scripts/test.sh: flaky: $t passed only on a retry" >&2; done
[ "$status" -eq 0 ] || { echo "scripts/test.sh: tests failed" >&2; exit 1; }
echo "scripts/test.sh: all tests passed"
