#!/usr/bin/env bash
# Runs a test program under a virtual X server with Qt's X11 platform.
# Exit 77 (skipped) when no X server can be started here.
#   under_x.sh PROGRAM [ARGS...]
set -u
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run missing"
  exit 77
fi
if ! xvfb-run -a true >/dev/null 2>&1; then
  echo "no virtual X server can be started"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
