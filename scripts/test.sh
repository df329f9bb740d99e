#!/usr/bin/env bash
# Installs what is missing, builds, starts the servers the tests need and runs the test suite:
# the whole suite under the address and undefined-behaviour sanitizers, and the Qt-free engine and
# parser tests once more under the thread sanitizer.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc)

bash scripts/deps.sh

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/varkest-test.XXXXXX")
export VARKEST_TEST_SCRATCH="$SCRATCH"
cleanup() {
  bash scripts/firebird.sh stop "$SCRATCH/firebird" || true
  [ -n "${VARKEST_SFTP_USER:-}" ] && bash scripts/sftp-account.sh remove || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

PORT=$(bash scripts/firebird.sh freeport)
bash scripts/firebird.sh start "$SCRATCH/firebird" "$PORT"
eval "$(bash scripts/firebird.sh env "$SCRATCH/firebird")"
# The update check's SFTP test logs in with a throwaway account (only when run as root).
eval "$(bash scripts/sftp-account.sh env "$SCRATCH/sftp")"

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  ninja -C "$dir" -j "$JOBS"
}

run_tests() {
  local dir=$1
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --repeat until-pass:3 --timeout 600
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

[ "$status" -eq 0 ] || { echo "scripts/test.sh: tests failed" >&2; exit 1; }
echo "scripts/test.sh: all tests passed"
