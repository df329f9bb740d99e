#!/usr/bin/env bash
# A private Firebird 3.0 server instance, built from Debian's firebird3.0-server binaries.
# It never touches a system server's configuration or password: everything lives in DIR.
#
#   firebird.sh start DIR [PORT]        create (first time) and start the instance; idempotent
#   firebird.sh stop DIR                stop what start started
#   firebird.sh status DIR              "up" or "down" (by a TCP connect)
#   firebird.sh createdb DIR NAME [SQL] create DIR/data/NAME.fdb over TCP (extra CREATE DATABASE clauses)
#   firebird.sh env DIR [NAME]          shell exports for the tests (VARKEST_FB_*)
#   firebird.sh tool DIR PROG ARGS...   run a client tool (isql-fb, fbsvcmgr, fbtracemgr, gstat) for the instance
#   firebird.sh freeport                print a free TCP port on 127.0.0.1
#
# The SYSDBA password is a setting: VARKEST_FB_PASSWORD (default below), kept in DIR/sysdba.password.
set -euo pipefail

FB_ROOT=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SECURITY=/var/lib/firebird/3.0/system/security3.fdb
DEFAULT_PASSWORD="${VARKEST_FB_PASSWORD:-varkest-test}"
DEFAULT_PORT=3050

die() { echo "firebird.sh: $*" >&2; exit 1; }

port_of() { cat "$1/port" 2>/dev/null || echo "$DEFAULT_PORT"; }
password_of() { cat "$1/sysdba.password" 2>/dev/null || echo "$DEFAULT_PASSWORD"; }

is_up() {
  local port=$1
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

instance_env() {
  local dir=$1
  export FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" FIREBIRD_MSG="$dir"
}

write_config() {
  local dir=$1 port=$2
  cat > "$dir/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
IpcName = varkest_fb_$port
ServerMode = Super
AuthServer = Srp
AuthClient = Srp, Legacy_Auth
UserManager = Srp
WireCrypt = Enabled
DatabaseAccess = Full
EOF
}

create_instance() {
  local dir=$1 port=$2
  [ -x /usr/sbin/firebird ] || die "the firebird3.0-server package is not installed (scripts/deps.sh)"
  mkdir -p "$dir/lock" "$dir/data" "$dir/log"
  chmod 700 "$dir"
  for entry in firebird.msg intl plugins lib UDF plugins.conf fbtrace.conf; do
    [ -e "$dir/$entry" ] || ln -s "$FB_ROOT/$entry" "$dir/$entry"
  done
  [ -e "$dir/databases.conf" ] || : > "$dir/databases.conf"
  echo "$port" > "$dir/port"
  write_config "$dir" "$port"
  if [ ! -f "$dir/security3.fdb" ]; then
    cp "$FB_SECURITY" "$dir/security3.fdb"
    chmod 600 "$dir/security3.fdb"
    umask 077
    echo "$DEFAULT_PASSWORD" > "$dir/sysdba.password"
    local pw
    pw=$(password_of "$dir")
    # Embedded access to our own copy of the security database sets the SYSDBA password.
    ( instance_env "$dir"
      printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "${pw//\'/\'\'}" |
        isql-fb -q -user SYSDBA "$dir/security3.fdb" >/dev/null ) || die "could not set the SYSDBA password"
  fi
}

wait_until_answering() {
  local dir=$1 port pw
  port=$(port_of "$dir")
  pw=$(password_of "$dir")
  for _ in $(seq 1 150); do
    if is_up "$port" && fbsvcmgr "127.0.0.1/$port:service_mgr" -user SYSDBA -password "$pw" \
         info_server_version >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  die "the server in $dir does not answer on port $port (see $dir/firebird.log, $dir/log/server.out)"
}

cmd_start() {
  local dir=${1:?DIR} port=${2:-}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ -z "$port" ] && port=$(port_of "$dir")
  if [ -f "$dir/port" ] && is_up "$(port_of "$dir")"; then
    return 0
  fi
  create_instance "$dir" "$port"
  if [ "$(port_of "$dir")" != "$port" ]; then
    echo "$port" > "$dir/port"
    write_config "$dir" "$port"
  fi
  is_up "$port" && die "port $port is taken by another program"
  rm -f "$dir"/lock/* 2>/dev/null || true
  ( instance_env "$dir"
    # The server finds the character sets through its intl folder; preloading the library spares
    # a failed dlopen when the folder is reached through a link.
    LD_PRELOAD="$FB_ROOT/intl/libfbintl.so${LD_PRELOAD:+:$LD_PRELOAD}" \
      setsid nohup /usr/sbin/firebird > "$dir/log/server.out" 2>&1 < /dev/null &
    echo $! > "$dir/firebird.pid" )
  wait_until_answering "$dir"
  [ -f "$dir/data/test.fdb" ] || cmd_createdb "$dir" test
}

cmd_stop() {
  local dir=${1:?DIR}
  [ -f "$dir/firebird.pid" ] || return 0
  local pid
  pid=$(cat "$dir/firebird.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/firebird.pid"
}

cmd_status() {
  local dir=${1:?DIR}
  if is_up "$(port_of "$dir")"; then echo up; else echo down; return 1; fi
}

cmd_createdb() {
  local dir=${1:?DIR} name=${2:?NAME} clauses=${3:-}
  dir=$(cd "$dir" && pwd)
  [[ "$name" =~ ^[A-Za-z0-9_.-]+$ ]] || die "invalid database name: $name"
  local file="$dir/data/$name.fdb" port pw
  port=$(port_of "$dir")
  pw=$(password_of "$dir")
  # Two callers asking for the same database at once: the second waits and finds it made.
  exec 9>"$dir/createdb.lock"
  flock 9
  [ -f "$file" ] && { echo "$file"; return 0; }
  printf "create database '127.0.0.1/%s:%s' user 'SYSDBA' password '%s' page_size 8192 default character set UTF8 %s;\n" \
    "$port" "$file" "${pw//\'/\'\'}" "$clauses" | isql-fb -q >/dev/null || die "could not create $file"
  echo "$file"
}

cmd_env() {
  local dir=${1:?DIR} name=${2:-test}
  dir=$(cd "$dir" && pwd)
  cat <<EOF
export VARKEST_FB_HOST=127.0.0.1
export VARKEST_FB_PORT=$(port_of "$dir")
export VARKEST_FB_USER=SYSDBA
export VARKEST_FB_PASSWORD='$(password_of "$dir")'
export VARKEST_FB_DATABASE='$dir/data/$name.fdb'
export VARKEST_FB_DIR='$dir'
EOF
}

cmd_tool() {
  local dir=${1:?DIR} prog=${2:?PROG}
  shift 2
  case "$prog" in
    isql-fb|fbsvcmgr|fbtracemgr|gstat|gbak|gfix) ;;
    *) die "not a Firebird client tool: $prog" ;;
  esac
  ISC_USER=SYSDBA ISC_PASSWORD="$(password_of "$dir")" "$prog" "$@"
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  status) shift; cmd_status "$@" ;;
  createdb) shift; cmd_createdb "$@" ;;
  env) shift; cmd_env "$@" ;;
  tool) shift; cmd_tool "$@" ;;
  freeport) free_port ;;
  *) sed -n '2,13p' "$0"; exit 2 ;;
esac
