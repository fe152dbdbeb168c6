#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: wine_run.sh PROGRAM.exe ARGS...
# The prefix is the one the platform tool uses (../shared/stg), made on first
# use under the same lock; no X server; the program's standard handles stay
# pipes or files, never a terminal (Wine would put a console between that
# re-encodes the output). Exit 77 when Wine is missing.
set -euo pipefail
command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 ] || exit 77
export WINEPREFIX=${STG_WINEPREFIX:-/tmp/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
export LC_ALL=C.UTF-8                       # Unix file names reach Wine as UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  flock -o /tmp/ert-stg.lock bash -c \
    '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; } >/dev/null 2>&1'
fi
# The server and Wine's helper processes start with no pipe of ours: a helper
# that inherits the program's output pipe would hold it open after the end.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
wine "$1" </dev/null >/dev/null 2>&1 || true
exec wine "$@"
