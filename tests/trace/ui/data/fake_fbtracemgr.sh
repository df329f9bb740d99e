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
  [ -f "$dir/events" ] && cat "$dir/events"
  while [ ! -f "$dir/stopped" ]; do sleep 0.02; done
  exit 0 ;;
*" -stop "*)
  if [ "$VARKEST_FAKE_TRACE_MODE" = hangstop ]; then
    echo "waiting for the server"
    exec sleep 30
  fi
  touch "$dir/stopped"
  echo "Trace session ID 7 stopped"
  exit 0 ;;
esac
exit 1
