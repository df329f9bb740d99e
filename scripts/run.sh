#!/usr/bin/env bash
# Installs what is missing, builds, starts a local Firebird server with a demo database and a demo
# profile when none is there, and opens the program.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARKEST_BUILD_TESTS=OFF -DVARKEST_BUILD_BENCH=OFF >/dev/null
ninja -C build -j "$(nproc)"

STATE="${XDG_STATE_HOME:-$HOME/.local/state}/varkest"
FBDIR="$STATE/firebird"
mkdir -p "$STATE"
if [ -f "$FBDIR/port" ]; then
  PORT=$(cat "$FBDIR/port")
else
  PORT=$(bash scripts/firebird.sh freeport)
fi
bash scripts/firebird.sh start "$FBDIR" "$PORT"
bash scripts/firebird.sh createdb "$FBDIR" demo >/dev/null

args=()
PROFILE="$STATE/demo.zvk"
if [ -x build/bin/varkest_profile ]; then
  if [ ! -f "$PROFILE" ]; then
    build/bin/varkest_profile --host 127.0.0.1 --port "$PORT" --database "$FBDIR/data/demo.fdb" \
      --user SYSDBA --password-file "$FBDIR/sysdba.password" --output "$PROFILE"
  fi
  args+=("$PROFILE")
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the program on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a build/bin/dunmoor_Varkest "${args[@]}"
fi
exec build/bin/dunmoor_Varkest "${args[@]}"
