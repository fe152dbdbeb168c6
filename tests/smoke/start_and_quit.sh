#!/usr/bin/env bash
# Starts a program under a virtual X server, lets it show its window, asks it
# to end as a desktop session does (SIGTERM) and expects a clean exit 0.
#   start_and_quit.sh PROGRAM
set -u
program=$1
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run missing"
  exit 77
fi
export PROGRAM="$program"
exec xvfb-run -a sh -c '
  unset QT_QPA_PLATFORM
  "$PROGRAM" & pid=$!
  sleep 2
  if ! kill -0 "$pid" 2>/dev/null; then echo "$PROGRAM ended by itself"; exit 1; fi
  kill -TERM "$pid"
  wait "$pid"; status=$?
  echo "$PROGRAM ended with status $status"
  exit "$status"'
