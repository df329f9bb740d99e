#!/usr/bin/env bash
# The throwaway local account that the update-check test logs in with over SFTP.
#   scripts/sftp-account.sh env <state-dir>     creates it when missing (root only) and prints the
#                                                exports the test reads
#   scripts/sftp-account.sh remove              deletes the account again
# The account has no home, no shell and a random password kept in <state-dir>/sftp-password.
set -euo pipefail

ACCOUNT="${VARKEST_SFTP_USER:-varkest-sftp}"

case "${1:-}" in
  env)
    dir="${2:?state folder}"
    [ "$(id -u)" -eq 0 ] || { echo "# sftp account: needs root, the update-check test will skip" >&2; exit 0; }
    mkdir -p "$dir"
    pwfile="$dir/sftp-password"
    if [ ! -s "$pwfile" ]; then
      (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$pwfile")
    fi
    if ! id "$ACCOUNT" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$ACCOUNT"
    fi
    echo "$ACCOUNT:$(cat "$pwfile")" | chpasswd
    echo "export VARKEST_SFTP_USER='$ACCOUNT'"
    echo "export VARKEST_SFTP_PASSWORD='$(cat "$pwfile")'"
    ;;
  remove)
    if id "$ACCOUNT" >/dev/null 2>&1; then userdel "$ACCOUNT"; fi
    ;;
  *)
    echo "usage: $0 env <state-dir> | remove" >&2
    exit 2
    ;;
esac
