#!/usr/bin/env bash
# Makes the README's screenshots of the Windows programs, under Wine on a
# virtual X server:
#   docs/karvel-windows.png   karvel.exe after choosing the demo configuration and exporting it
#   docs/ostrina-windows.png  ostrina.exe after a run over a generated report tree
# Usage: tools/screenshot-windows.sh [karvel|ostrina]...   (both when none is named)
# Needs build-windows (./run windows) and build (the generator, the driver).
set -euo pipefail
cd "$(dirname "$0")/.."
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(karvel ostrina)
./run windows >/dev/null
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target ertbench window_driver >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SHOT_DIR="$work"
winpath() { echo "Z:$1" | tr / '\\'; }
driver=build/tests/windows/window_driver.exe
mkdir -p docs
for shot in "${shots[@]}"; do
  case "$shot" in
    karvel)
      mkdir -p "$work/demo"
      build/bench/ertbench gen demo "$work/demo/1Cv7.MD" >/dev/null
      tests/windows/wine_window_run.sh "$driver" \
        "start:$(winpath "$PWD/build-windows/karvel.exe")|$(winpath "$work/demo/1Cv7.MD")" \
        wait-count:1 click:1007 wait-text:1009:Выгружено "signal:$(winpath "$work/karvel.signal")" \
        close wait-exit >/dev/null
      cp "$work/karvel.png" docs/karvel-windows.png ;;
    ostrina)
      build/bench/ertbench gen ert-tree "$work/reports" --files 12 --seed 1 >/dev/null
      tests/windows/wine_window_run.sh "$driver" \
        "start:$(winpath "$PWD/build-windows/ostrina.exe")|$(winpath "$work/reports")" \
        dialog dialog-click:6 wait-text:1004:Обработано "signal:$(winpath "$work/ostrina.signal")" \
        close wait-exit >/dev/null
      cp "$work/ostrina.png" docs/ostrina-windows.png ;;
    *) echo "unknown shot: $shot" >&2; exit 2 ;;
  esac
  echo "docs/$shot-windows.png"
done
