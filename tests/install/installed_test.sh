#!/usr/bin/env bash
# The programs as a user gets them: installed from the build folder into a
# temporary prefix (or unpacked from the Debian package), away from the
# source and build trees, and run from there.
#   installed_test.sh prefix|windows|package BUILD_DIR SHARED_DIR
# Exit 77 (skipped) when a tool the check needs is missing.
# shellcheck disable=SC2016  # the inner scripts in single quotes expand their own variables
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
shared=$3
samples=$shared/samples
source=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/ert-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"  # nothing is found through the current folder

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
  done
}

# Runs a command with the build folder and the source tree hidden behind
# empty folders (a private mount namespace, where the system grants one), so
# that an installed program that still reached for them would fail here.
away() {
  if unshare -m --propagation private true 2>/dev/null; then
    BUILD=$build SOURCE=$source unshare -m --propagation private bash -c \
      'mount -t tmpfs tmpfs "$BUILD" && mount -t tmpfs tmpfs "$SOURCE" && exec "$@"' away "$@"
  else
    "$@"
  fi
}

install_into() {
  cmake --install "$build" --prefix "$1" >/dev/null
}

# Every program of the prefix runs on the system's libraries alone: no
# search path into the build or source tree, no library left unresolved.
check_programs_stand_alone() {
  local bin=$1
  for program in ertkit karvel ostrina; do
    [ -x "$bin/$program" ] || fail "$bin/$program not installed"
    if readelf -d "$bin/$program" | grep -qE 'R(UN)?PATH'; then
      fail "$program carries a library search path: $(readelf -d "$bin/$program" | grep PATH)"
    fi
    if ldd "$bin/$program" | grep -q 'not found'; then fail "$program: $(ldd "$bin/$program")"; fi
  done
  for program in ertbench ertkit_manpage gui_tests; do
    [ ! -e "$bin/$program" ] || fail "$program is a developers' program, not installed"
  done
}

check_ertkit_on_samples() {
  local ertkit=$1
  "$ertkit" --help | grep -q '^  optimize TREE' || fail "ertkit --help"
  if [ ! -d "$samples" ]; then
    echo "no $samples: the samples part skipped"
    return
  fi
  local listing
  listing=$("$ertkit" list "$samples/vetrf-1Cv7.MD")
  [ "$(printf '%s\n' "$listing" | head -1)" = " Karvel:  Задача          Отчетов: 0   Обработок: 2" ] ||
    fail "ertkit list: $listing"
  "$ertkit" export "$samples/vetrf-1Cv7.MD" --out "$work/out" --pictures >/dev/null
  [ "$(find "$work/out" -name '*.ert' | wc -l)" = 2 ] || fail "ertkit export: $(ls "$work/out")"
  mkdir "$work/reports"
  cp "$samples"/*.ert "$work/reports/"
  chmod u+w "$work/reports"/*
  local before after
  before=$(stat -c %s "$work/reports/vetrf-Merkuriy_GlobalnyyModul.ert")
  "$ertkit" optimize "$work/reports" | grep -q '^Обработано 5 файлов, оптимизировано 1$' ||
    fail "ertkit optimize"
  after=$(stat -c %s "$work/reports/vetrf-Merkuriy_GlobalnyyModul.ert")
  [ "$after" -lt "$before" ] || fail "optimize left $before bytes at $after"
}

case "$mode" in
  prefix)
    need desktop-file-validate update-mime-database mandoc groff readelf
    prefix=$work/prefix
    install_into "$prefix"
    check_programs_stand_alone "$prefix/bin"
    export -f check_ertkit_on_samples fail
    export samples work
    away bash -euc 'check_ertkit_on_samples "$0"' "$prefix/bin/ertkit"
    share=$prefix/share
    for entry in karvel ostrina; do
      desktop-file-validate "$share/applications/$entry.desktop" ||
        fail "$entry.desktop is not valid"
      grep -q "^Exec=$entry %f$" "$share/applications/$entry.desktop" || fail "$entry: Exec"
      for size in 32 48 64 128; do
        icon=$share/icons/hicolor/${size}x$size/apps/$entry.png
        file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon: $(file -b "$icon")"
      done
      [ -s "$share/icons/hicolor/scalable/apps/$entry.svg" ] || fail "$entry.svg missing"
    done
    # The MIME type of 1Cv7.MD is known once the database is built, by its
    # name in any letter case, and Karvel opens it.
    XDG_DATA_DIRS=$share update-mime-database "$share/mime" 2>&1 | (! grep .) ||
      fail "update-mime-database complains"
    grep -qx '50:application/x-1cv7-metadata:1cv7.md' "$share/mime/globs2" ||
      fail "globs2: $(grep 1cv7 "$share/mime/globs2")"
    grep -q '^MimeType=application/x-1cv7-metadata;$' "$share/applications/karvel.desktop" ||
      fail "karvel.desktop does not open 1Cv7.MD"
    # The manual pages render without a warning, and ertkit(1) shows every
    # command's synopsis exactly as ertkit's own help gives it.
    for page in ertkit karvel ostrina; do
      gz=$share/man/man1/$page.1.gz
      [ -s "$gz" ] || fail "$gz missing"
      lint=$(gunzip -c "$gz" | mandoc -T lint -W warning 2>&1) || true
      [ -z "$lint" ] || fail "mandoc on $page.1: $lint"
      warnings=$(gunzip -c "$gz" | groff -k -T utf8 -ww -z -man 2>&1)
      [ -z "$warnings" ] || fail "groff on $page.1: $warnings"
    done
    rendered=$(gunzip -c "$share/man/man1/ertkit.1.gz" | mandoc -T ascii | col -b)
    commands=$("$prefix/bin/ertkit" --help | sed -n 's/^  \([a-z]*\) .*/\1/p')
    [ "$(echo "$commands" | wc -l)" -ge 9 ] || fail "ertkit --help lists: $commands"
    for command in $commands; do
      synopsis=$("$prefix/bin/ertkit" "$command" --help | sed -n '1s/^usage: //p')
      grep -qF "$synopsis" <<<"$rendered" || fail "ertkit(1) lacks: $synopsis"
    done
    ;;

  windows)
    need xvfb-run
    prefix=$work/prefix
    install_into "$prefix"
    mkdir "$work/base" "$work/reports"
    md=$work/base/1Cv7.MD
    if [ -d "$samples" ]; then
      cp "$samples/vetrf-1Cv7.MD" "$md"
      cp "$samples/vetrf-Merkuriy_GlobalnyyModul.ert" "$work/reports/a.ert"
    else
      "$build/bench/ertbench" gen demo "$md" >/dev/null
    fi
    chmod -R u+w "$work/base" "$work/reports"
    export PREFIX=$prefix MD=$md REPORTS=$work/reports
    # Each program started as the menu starts it, and with its argument;
    # then ended as a desktop session ends it. The argument's work shows on
    # the disk: the catalogue build makes OutExtForms; the run asks before
    # its first rewrite, so a.ert stays as it is while the question waits.
    away xvfb-run -a -s "-screen 0 1280x800x24" bash -euc '
      unset QT_QPA_PLATFORM
      started() {  # PID CHECK: waits until CHECK holds while PID still runs
        for _ in $(seq 200); do
          kill -0 "$1" 2>/dev/null || { echo "ended by itself"; return 1; }
          if eval "$2"; then return 0; fi
          sleep 0.1
        done
        echo "timed out waiting for: $2"; return 1
      }
      quit() {
        kill -TERM "$1"; status=0; wait "$1" || status=$?
        [ "$status" = 0 ] || { echo "ended with status $status"; return 1; }
      }
      size=$(stat -c %s "$REPORTS/a.ert" 2>/dev/null || echo 0)
      for call in "karvel" "ostrina" "karvel $MD" "ostrina $REPORTS"; do
        $PREFIX/bin/$call & pid=$!
        case "$call" in
          "karvel $MD") check="[ -d \"$(dirname "$MD")/OutExtForms\" ]" ;;
          "ostrina $REPORTS") check="sleep 1; [ \$(stat -c %s \"$REPORTS/a.ert\") = $size ] || [ $size = 0 ]" ;;
          *) check="sleep 1" ;;
        esac
        started "$pid" "$check" || { echo "$call"; exit 1; }
        quit "$pid" || { echo "$call"; exit 1; }
      done
      status=0; "$PREFIX/bin/ostrina" a b 2>/dev/null || status=$?
      [ "$status" = 2 ]
    ' || fail "the installed windows"
    # Help needs no display.
    for program in karvel ostrina; do
      env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --help | grep -q "^usage: $program " ||
        fail "$program --help without a display"
    done
    ;;

  package)
    need cpack dpkg-deb dpkg-shlibdeps lintian
    out=$work/package
    # The package of this build, made apart from the build's own package folder.
    (cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack -G DEB"
    deb=$(ls "$out"/*.deb)
    [ "$(echo "$deb" | wc -l)" = 1 ] || fail "packages: $deb"
    depends=$(dpkg-deb -f "$deb" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
    for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libc6 libstdc++6 zlib1g; do
      grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
    done
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section"
    # lintian: no error; warnings are printed for the record.
    report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges') || true
    [ -z "$report" ] || echo "$report"
    if grep -q '^E:' <<<"$report"; then fail "lintian finds errors"; fi
    # What the package holds runs as installed.
    dpkg-deb -x "$deb" "$work/root"
    check_programs_stand_alone "$work/root/usr/bin"
    export -f check_ertkit_on_samples fail
    export samples work
    away bash -euc 'check_ertkit_on_samples "$0"' "$work/root/usr/bin/ertkit"
    [ -s "$work/root/usr/share/doc/karvel-ostrina/copyright" ] || fail "copyright missing"
    ;;
  *)
    echo "usage: installed_test.sh prefix|windows|package BUILD_DIR SHARED_DIR" >&2
    exit 2
    ;;
esac
echo "ok: $mode"
