#!/usr/bin/env bash
# A private Firebird server instance: 3.0 from Debian's firebird3.0-server binaries, or 4.0 from a
# Debian 13 tree (see below). It never touches a system server's configuration or password:
# everything lives in DIR.
#
#   firebird.sh start DIR [PORT]        create (first time) and start a 3.0 instance; idempotent
#   firebird.sh start4 DIR [PORT]       the same for a 4.0 instance (exit code 3: no 4.0 server here)
#   firebird.sh stop DIR                stop what start started
#   firebird.sh status DIR              "up" or "down" (by a TCP connect)
#   firebird.sh createdb DIR NAME [SQL] create DIR/data/NAME.fdb over TCP (extra CREATE DATABASE clauses)
#   firebird.sh env DIR [NAME]          shell exports for the tests (VARKEST_FB_*, VARKEST_FB4_* for 4.0)
#   firebird.sh tool DIR PROG ARGS...   run a client tool (isql-fb, fbsvcmgr, fbtracemgr, gstat) for the instance
#   firebird.sh tool4 DIR PROG ARGS...  the same with the 4.0 tree's own tool (a 4.0 instance's DIR)
#   firebird.sh freeport                print a free TCP port on 127.0.0.1
#
# The SYSDBA password is a setting: VARKEST_FB_PASSWORD (default below), kept in DIR/sysdba.password.
set -euo pipefail

FB_ROOT=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SECURITY=/var/lib/firebird/3.0/system/security3.fdb
DEFAULT_PASSWORD="${VARKEST_FB_PASSWORD:-varkest-test}"
DEFAULT_PORT=3050
SELF=$(readlink -f "${BASH_SOURCE[0]}")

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

# What every instance sets, whatever its version: PORT SECURITY_DATABASE IPC_NAME.
instance_settings() {
  cat <<EOF
RemoteServicePort = $1
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $2
IpcName = $3
ServerMode = Super
AuthServer = Srp
AuthClient = Srp, Legacy_Auth
UserManager = Srp
WireCrypt = Enabled
DatabaseAccess = Full
EOF
}
INSTANCE_SETTING_NAMES='RemoteServicePort|RemoteBindAddress|SecurityDatabase|IpcName|ServerMode|AuthServer|AuthClient|UserManager|WireCrypt|DatabaseAccess'

write_config() {
  local dir=$1 port=$2
  instance_settings "$port" "$dir/security3.fdb" "varkest_fb_$port" > "$dir/firebird.conf"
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
    # The password goes through the environment the client tools read, not the command line.
    if is_up "$port" && ISC_USER=SYSDBA ISC_PASSWORD="$pw" fbsvcmgr "127.0.0.1/$port:service_mgr" \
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
  [ "$(version_of "$dir")" = 4.0 ] && { cmd_start4 "$@"; return; }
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
    # A server killed before its shutdown ends may not have written the next attachment ID to the
    # header page: after a restart it hands out IDs its earlier attachments had. Its shutdown takes
    # ~2 s with clients attached and far longer on a loaded machine, so it gets 30 s (a stopped one
    # is continued first, or it would never see the signal).
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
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

version_of() { cat "$1/version" 2>/dev/null || echo 3.0; }

# A 4.0 instance's variables are VARKEST_FB4_*, so both servers' can be set at once.
cmd_env() {
  local dir=${1:?DIR} name=${2:-test} v=VARKEST_FB
  dir=$(cd "$dir" && pwd)
  [ "$(version_of "$dir")" = 4.0 ] && v=VARKEST_FB4
  cat <<EOF
export ${v}_HOST=127.0.0.1
export ${v}_PORT=$(port_of "$dir")
export ${v}_USER=SYSDBA
export ${v}_PASSWORD='$(password_of "$dir")'
export ${v}_DATABASE='$dir/data/$name.fdb'
export ${v}_DIR='$dir'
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

# ---- Firebird 4.0 -----------------------------------------------------------------------------
# Debian 12 ships only 3.0, so the 4.0 server runs from a minimal Debian 13 tree, made once into a
# cache folder and shared by every checkout. Each instance runs in a mount namespace of its own:
# the instance's configuration, its folder and a private /tmp are bind-mounted into the tree there
# and vanish with the server, so instances do not see each other and no mount outlives its server.

TREE4="${VARKEST_FB4_TREE:-${XDG_CACHE_HOME:-$HOME/.cache}/varkest/firebird4.0-tree}"
TREE4_STAMP=.varkest-tree-complete
TREE4_SUITE=trixie

# The Debian mirror apt already uses, from either form of apt's source lists.
debian_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           if ($i ~ /^https?:/ && $(i + 1) !~ /-(security|updates|backports)$/) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uri = ""; suites = ""; types = ""
           for (n = 1; n <= NF; n++) {
             if ($n ~ /^URIs:/) uri = $n; if ($n ~ /^Suites:/) suites = $n; if ($n ~ /^Types:/) types = $n }
           sub(/^URIs:[ \t]*/, "", uri); split(uri, u, /[ \t]+/)
           if (types ~ /[ \t:]deb([ \t]|$)/ && suites !~ /-security/ && u[1] ~ /^https?:/) { print u[1]; exit } }' "$f"
  done
}

# Mount points at or below a folder, deepest first.
mounts_below() {
  local root
  root=$(readlink -f "$1")
  awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}

# Removing a tree through a live bind mount would delete the host folder behind it.
remove_tree() {
  local tree=$1 m
  [ -e "$tree" ] || return 0
  for m in $(mounts_below "$tree"); do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  [ -z "$(mounts_below "$tree")" ] || die "$tree still has mounts; not removing it"
  rm -rf --one-file-system "$tree"
}

build_tree4() {
  local tree=$1 mirror
  mirror=$(debian_mirror | head -1)
  [ -n "$mirror" ] || { echo "no Debian mirror in apt's sources"; return 1; }
  command -v debootstrap >/dev/null || { echo "debootstrap is not installed (scripts/deps.sh)"; return 1; }
  remove_tree "$tree"
  mkdir -p "$tree"
  debootstrap --variant=minbase "$TREE4_SUITE" "$tree" "$mirror" > "$tree.log" 2>&1 ||
    { echo "debootstrap failed (see $tree.log)"; return 1; }
  # No service may start inside the tree while packages are set up; the server needs a hosts file.
  printf '#!/bin/sh\nexit 101\n' > "$tree/usr/sbin/policy-rc.d"
  chmod 755 "$tree/usr/sbin/policy-rc.d"
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n' > "$tree/etc/hosts"
  cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
  # /proc, which the package set-up reads, is mounted only in a private namespace.
  unshare --mount --propagation private -- sh -c '
    mount -t proc proc "$1/proc" &&
    chroot "$1" /usr/bin/env DEBIAN_FRONTEND=noninteractive sh -c "
      echo firebird4.0-server shared/firebird/enabled boolean false | debconf-set-selections 2>/dev/null
      apt-get update -qq && apt-get install -y -qq --no-install-recommends firebird4.0-server firebird4.0-utils &&
      apt-get clean"
  ' sh "$tree" >> "$tree.log" 2>&1 || { echo "installing firebird4.0-server failed (see $tree.log)"; return 1; }
  [ -x "$tree/usr/sbin/firebird" ] || { echo "the tree has no /usr/sbin/firebird (see $tree.log)"; return 1; }
  date -u +%FT%TZ > "$tree/$TREE4_STAMP"
}

# The tree, made when it is missing or was left half made; one builder at a time. On failure the
# reason is printed as one line.
ensure_tree4() {
  local tree=$TREE4 why
  [ -f "$tree/$TREE4_STAMP" ] && return 0
  [ "$(id -u)" -eq 0 ] || { echo "not root (the Debian 13 tree needs debootstrap and chroot)"; return 1; }
  mkdir -p "$(dirname "$tree")"
  exec 8>"$tree.lock"
  flock 8
  [ -f "$tree/$TREE4_STAMP" ] && return 0
  why=$(build_tree4 "$tree") || { echo "${why:-building the Debian 13 tree failed}"; return 1; }
}

tree4_owner() { echo "$(chroot "$TREE4" id -u firebird):$(chroot "$TREE4" id -g firebird)"; }

write_config4() {
  local dir=$1 port=$2 conf=$1/etc f
  mkdir -p "$conf"
  for f in "$TREE4"/etc/firebird/4.0/*; do
    case "$(basename "$f")" in firebird.conf|databases.conf|SYSDBA.password) ;; *) cp -a "$f" "$conf/" ;; esac
  done
  : > "$conf/databases.conf"
  # The first setting of a name counts: the package's own lines for what the instance sets go.
  grep -v -E "^[[:space:]]*(include[[:space:]]+service-port\\.conf|($INSTANCE_SETTING_NAMES)[[:space:]]*=)" \
    "$TREE4/etc/firebird/4.0/firebird.conf" > "$conf/firebird.conf" || true
  instance_settings "$port" "$dir/security4.fdb" "varkest_fb4_$port" >> "$conf/firebird.conf"
}

# The folder bind-mounted into the tree at its own path, so that database paths mean the same
# inside and outside: the test run's scratch folder when the instance lies in it.
shared_root4() {
  local dir=$1 scratch=${VARKEST_TEST_SCRATCH:-}
  if [ -n "$scratch" ] && scratch=$(cd "$scratch" 2>/dev/null && pwd) && [[ "$dir/" == "$scratch/"* ]]; then
    echo "$scratch"
  else
    echo "$dir"
  fi
}

# Run by sh inside the private namespace: the instance's mounts, then the command in the tree.
# The private /tmp goes first: the shared folder may lie below /tmp.
TREE4_ENTER='tree=$1 dir=$2 shared=$3 user=$4; shift 4
  mount -t proc proc "$tree/proc" &&
  mount --bind "$dir/tmp" "$tree/tmp" &&
  mkdir -p "$tree$shared" &&
  mount --bind "$shared" "$tree$shared" &&
  mount --bind "$dir/etc" "$tree/etc/firebird/4.0" &&
  mount --bind "$dir/log" "$tree/var/log/firebird" &&
  exec chroot ${user:+--userspec=$user} "$tree" "$@"'

# unshare, sh and chroot all exec: the command keeps the pid of this call.
in_tree4() {
  local dir=$1 user=$2 shared
  shift 2
  shared=$(shared_root4 "$dir")
  mkdir -p "$dir/tmp" "$dir/log"
  exec unshare --mount --propagation private -- sh -c "$TREE4_ENTER" sh "$TREE4" "$dir" "$shared" "$user" "$@"
}

create_instance4() {
  local dir=$1 port=$2 owner shared p
  mkdir -p "$dir/data" "$dir/log" "$dir/tmp"
  chmod 711 "$dir"
  echo 4.0 > "$dir/version"
  echo "$port" > "$dir/port"
  write_config4 "$dir" "$port"
  if [ ! -f "$dir/security4.fdb" ]; then
    cp "$TREE4/var/lib/firebird/4.0/system/security4.fdb" "$dir/security4.fdb"
    ( umask 077; echo "$DEFAULT_PASSWORD" > "$dir/sysdba.password" )
    local pw
    pw=$(password_of "$dir")
    # Embedded access to the instance's own security database sets the SYSDBA password.
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "${pw//\'/\'\'}" |
      ( in_tree4 "$dir" "" /usr/bin/isql-fb -q -user SYSDBA "$dir/security4.fdb" ) >/dev/null ||
      die "could not set the SYSDBA password of the 4.0 instance"
  fi
  # The server runs as the tree's firebird user: it owns what the server writes, and the way down
  # to the instance from the shared folder must be open to it.
  owner=$(tree4_owner)
  chown -R "$owner" "$dir/data" "$dir/log" "$dir/tmp" "$dir/security4.fdb"
  chmod 600 "$dir/security4.fdb"
  shared=$(shared_root4 "$dir")
  p=$dir
  while :; do chmod o+x "$p"; [ "$p" = "$shared" ] && break; p=$(dirname "$p"); done
}

cmd_start4() {
  local dir=${1:?DIR} port=${2:-} why
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ -z "$port" ] && port=$(port_of "$dir")
  if [ -f "$dir/port" ] && is_up "$(port_of "$dir")"; then
    return 0
  fi
  why=$(ensure_tree4) || { echo "firebird.sh: no Firebird 4.0 server: $why" >&2; return 3; }
  create_instance4 "$dir" "$port"
  is_up "$port" && die "port $port is taken by another program"
  rm -rf "${dir:?}"/tmp/* 2>/dev/null || true
  ( setsid nohup bash "$SELF" _in_tree4 "$dir" "$(tree4_owner)" /usr/sbin/firebird \
      > "$dir/log/server.out" 2>&1 < /dev/null &
    echo $! > "$dir/firebird.pid" )
  wait_until_answering "$dir"
  [ -f "$dir/data/test.fdb" ] || cmd_createdb "$dir" test
}

# The 4.0 tree's own client tools, for what a 4.0 client does differently (the tests use the
# host's 3.0 tools, as the program does).
cmd_tool4() {
  local dir=${1:?DIR} prog=${2:?PROG}
  shift 2
  dir=$(cd "$dir" && pwd)
  case "$prog" in
    isql-fb|fbsvcmgr|fbtracemgr|gstat|gbak|gfix) ;;
    *) die "not a Firebird client tool: $prog" ;;
  esac
  ( export ISC_USER=SYSDBA ISC_PASSWORD="$(password_of "$dir")"; in_tree4 "$dir" "" "/usr/bin/$prog" "$@" )
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  start4) shift; cmd_start4 "$@" ;;
  _in_tree4) shift; in_tree4 "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  status) shift; cmd_status "$@" ;;
  createdb) shift; cmd_createdb "$@" ;;
  env) shift; cmd_env "$@" ;;
  tool) shift; cmd_tool "$@" ;;
  tool4) shift; cmd_tool4 "$@" ;;
  freeport) free_port ;;
  *) sed -n '2,16p' "$0"; exit 2 ;;
esac
