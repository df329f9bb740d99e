#!/bin/sh
# Stands in for the server's trace tool in the window tests. It logs its arguments and the
# password it reads from stdin into VARKEST_FAKE_TRACE_DIR; a start prints the session line and the
# events of "events" there and runs until a stop command has been given.
dir="$VARKEST_FAKE_TRACE_DIR"
read -r password
printf '%s\n' "$*" >> "$dir/calls"
printf '%s\n' "$password" >> "$dir/passwords"
case " $* " in
*" -start "*)
  echo "Trace session ID 7 started"
  echo
  # refused: the server refuses the configuration for two databases; the second part of its
  # report comes once the test has created "second-part".
  if [ "$VARKEST_FAKE_TRACE_MODE" = refused ]; then
    for db in /db/a.fdb /db/b.fdb; do
      [ "$db" = /db/b.fdb ] && while [ ! -f "$dir/second-part" ]; do sleep 0.02; done
      echo "Error creating trace session for database \"$db\":"
      echo "Passed text: illegal line <include_filter = %a\"b%>"
      echo
    done
  fi
  [ -f "$dir/events" ] && cat "$dir/events"
  # endsalone: the session ends elsewhere. late: the server hands on the session's last events,
  # one of them half written, after the stop. silent: the tool stays after the stop.
  [ "$VARKEST_FAKE_TRACE_MODE" = endsalone ] && exit 0
  # lastline: once the test has created "go", one more line and the session ends elsewhere.
  if [ "$VARKEST_FAKE_TRACE_MODE" = lastline ]; then
    while [ ! -f "$dir/go" ]; do sleep 0.02; done
    echo "the tool's last line"
    exit 0
  fi
  # stubborn: the first start ignores SIGTERM and writes on.
  if [ "$VARKEST_FAKE_TRACE_MODE" = stubborn ] && [ ! -f "$dir/stubborn" ]; then
    touch "$dir/stubborn"
    trap '' TERM
    while :; do echo "late line of the first run"; sleep 0.05; done
  fi
  [ "$VARKEST_FAKE_TRACE_MODE" = late ] && [ -f "$dir/late-head" ] && cat "$dir/late-head"
  while [ ! -f "$dir/stopped" ]; do sleep 0.02; done
  if [ "$VARKEST_FAKE_TRACE_MODE" = late ]; then
    sleep 0.3
    cat "$dir/late-tail"
  fi
  [ "$VARKEST_FAKE_TRACE_MODE" = silent ] && exec sleep 30
  exit 0 ;;
*" -stop "*)
  if [ "$VARKEST_FAKE_TRACE_MODE" = hangstop ]; then
    echo "waiting for the server"
    exec sleep 30
  fi
  if [ "$VARKEST_FAKE_TRACE_MODE" = notfound ] && [ ! -f "$dir/found" ]; then
    touch "$dir/found"
    echo "Trace session ID 99 not found"
    exit 0
  fi
  touch "$dir/stopped"
  echo "Trace session ID 7 stopped"
  exit 0 ;;
esac
exit 1
