#!/usr/bin/env bash
# Makes the README's screenshots under a virtual X server:
#   docs/karvel.png         Karvel after choosing the demo configuration and exporting it
#   docs/karvel-export.png  Karvel in the middle of that export
#   docs/ostrina.png        Ostrina after a run over a generated report tree
# Usage: tools/screenshot.sh [karvel|karvel-export|ostrina]...   (all when none is named)
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(karvel karvel-export ostrina)
./tools/install-deps
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target screenshot ertbench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ertbench="$build/bench/ertbench"
shoot() { xvfb-run -a -s "-screen 0 1280x800x24" "$build/tools/screenshot/screenshot" "$@"; }
mkdir -p docs
for shot in "${shots[@]}"; do
  case "$shot" in
    karvel)
      mkdir -p "$work/demo"
      "$ertbench" gen demo "$work/demo/1Cv7.MD" >/dev/null
      shoot karvel "$work/demo/1Cv7.MD" docs/karvel.png ;;
    karvel-export)
      mkdir -p "$work/demo-export"
      "$ertbench" gen demo "$work/demo-export/1Cv7.MD" >/dev/null
      shoot karvel "$work/demo-export/1Cv7.MD" docs/karvel-export.png --during-export ;;
    ostrina)
      "$ertbench" gen ert-tree "$work/reports" --files 12 --seed 1 >/dev/null
      shoot ostrina "$work/reports" docs/ostrina.png ;;
    *) echo "unknown shot: $shot" >&2; exit 2 ;;
  esac
  echo "docs/$shot.png"
done
