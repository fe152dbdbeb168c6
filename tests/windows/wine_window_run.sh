#!/usr/bin/env bash
# Runs the window tests' driver under Wine on a virtual X server:
#   wine_window_run.sh DRIVER.exe STEPS...
# The windows get a Wine prefix of their own (made on first use), one run at
# a time (a lock), and the prefix's Wine processes end with the run, so that
# no window of one run is found by the next. SHOT_DIR set: the screen is
# saved as PNG each time the driver signals (step signal:FILE, FILE below
# SHOT_DIR; the picture is FILE.png, the window alone). Wine draws the
# windows' frames and captions itself (no window manager runs here). Exit 77
# when Wine or xvfb-run is missing.
set -uo pipefail
command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 ] || exit 77
command -v xvfb-run >/dev/null || exit 77
export WINEPREFIX=${ERT_WINDOW_TESTS_PREFIX:-/tmp/wineprefix-window-tests}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
export LC_ALL=C.UTF-8                       # Unix file names reach Wine as UTF-8
export SHOT_DIR=${SHOT_DIR:-}
# The part under the X server: this script again, called by xvfb-run.
if [ "${1:-}" = --under-x ]; then
  shift
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    { wineboot -i && wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f &&
      wineserver -w; } >/dev/null 2>&1
  fi
  wine "$@" </dev/null 2>/dev/null &
  driver=$!
  if [ -n "$SHOT_DIR" ]; then
    while kill -0 "$driver" 2>/dev/null; do
      for signal in "$SHOT_DIR"/*.signal; do
        [ -e "$signal" ] || continue
        sleep 1  # the window painted after its last change
        import -window root -crop "$(cat "$signal")" +repage "${signal%.signal}.png"
        rm -f "$signal"
      done
      sleep 0.2
    done
  fi
  wait "$driver"
  status=$?
  wineserver -k 2>/dev/null
  exit $status
fi
exec flock /tmp/ert-window-tests.lock \
  xvfb-run -a -s "-screen 0 1280x800x24" "$0" --under-x "$@"
