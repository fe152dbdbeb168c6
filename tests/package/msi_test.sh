#!/usr/bin/env bash
# The Windows packages as a user and an administrator meet them, under Wine:
# the MSI and the zip made from the Windows build's programs, the MSI's
# tables read back, then in one fresh prefix a silent per-machine install
# over an older version (the upgrade; the downgrade refused, a rebuild of the
# same version taken as an upgrade), its files, shortcuts, registry entries
# and PATH, the installed ertkit.exe on the samples, both windows started by
# the commands Explorer would run, the silent uninstall; an install without
# the PATH feature; and the same once per user. After each uninstall the
# prefix holds nothing of the package.
#   msi_test.sh SOURCE_DIR PROGRAMS_DIR VERSION SHARED_DIR
# Exit 77 (skipped) when Wine, msitools or a program is missing.
set -euo pipefail
source=$1
programs=$2
version=$3
samples=$4/samples

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in wine wineboot wineserver winepath wixl msibuild msiinfo xvfb-run unzip strings python3; do
  command -v "$tool" >/dev/null || skip "$tool missing (tools/install-deps installs it)"
done
[ -x /usr/lib/wine/wine64 ] || skip "64-bit Wine missing"
for program in ertkit karvel ostrina; do
  [ -f "$programs/$program.exe" ] || skip "$programs/$program.exe missing (./run windows)"
done
# The icons the Windows build made for the programs' resources.
karvel_icon=$programs/exporter/karvel_resources/karvel.ico
ostrina_icon=$programs/optimizer/ostrina_resources/ostrina.ico
for icon in "$karvel_icon" "$ostrina_icon"; do
  [ -f "$icon" ] || skip "$icon missing (./run windows)"
done
older=0.0.1
[ "$version" != "$older" ] || fail "the version under test must be above $older"

work=$(mktemp -d "${TMPDIR:-/tmp}/ert-msi.XXXXXX")
export WINEPREFIX=$work/prefix HOME=$work/home
cleanup() {
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$HOME"
cd "$work"  # msiinfo writes a table's binary streams into the current folder
export WINEDEBUG=-all LC_ALL=C.UTF-8
# No Mono or Gecko prompts; no menu entries written into the real desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

name=karvel-ostrina-$version-x64
package() {  # VERSION [FOLDER]: its MSI and zip into $work/FOLDER, by default $work/VERSION
  cmake -DVERSION="$1" -DKARVEL="$programs/karvel.exe" -DOSTRINA="$programs/ostrina.exe" \
    -DERTKIT="$programs/ertkit.exe" -DKARVEL_ICON="$karvel_icon" -DOSTRINA_ICON="$ostrina_icon" \
    -DSOURCE_DIR="$source" -DOUT_DIR="$work/${2:-$1}" \
    -P "$source/packaging/windows/make_package.cmake" >/dev/null
}
package "$version"
package "$older"
package "$version" rebuilt  # the same version again, under a product code of its own
msi=$work/$version/$name.msi
old_msi=$work/$older/karvel-ostrina-$older-x64.msi
[ "$(ls "$work/$version")" = "$name.msi
$name.zip" ] || fail "the package folder holds: $(ls "$work/$version")"

# Every table reads back whole.
tables=$(msiinfo tables "$msi")
for table in $tables; do
  [ "$table" = _SummaryInformation ] && continue
  msiinfo export "$msi" "$table" >/dev/null 2>"$work/export.err" || fail "msiinfo export $table"
  [ ! -s "$work/export.err" ] || fail "msiinfo export $table: $(cat "$work/export.err")"
done
for table in Environment Registry Shortcut Upgrade; do
  grep -qx "$table" <<<"$tables" || fail "no $table table"
done

# The zip: one folder of the programs and the texts, the texts with CRLF.
listing=$(unzip -Z1 "$work/$version/$name.zip" | sort)
expected=$(printf '%s\n' "$name/" "$name/README.txt" "$name/copyright.txt" "$name/ertkit.exe" \
  "$name/karvel.exe" "$name/ostrina.exe" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds: $listing"
unzip -q "$work/$version/$name.zip" -d "$work/unzipped"
for program in ertkit karvel ostrina; do
  cmp -s "$programs/$program.exe" "$work/unzipped/$name/$program.exe" || fail "zip: $program.exe differs"
done
cmp -s <(tr -d '\r' <"$work/unzipped/$name/README.txt") "$source/README.md" || fail "zip: README.txt"
cmp -s <(tr -d '\r' <"$work/unzipped/$name/copyright.txt") "$source/docs/copyright" ||
  fail "zip: copyright.txt"
[ "$(grep -c $'\r$' "$work/unzipped/$name/README.txt")" = "$(wc -l <"$source/README.md")" ] ||
  fail "zip: README.txt has lines without CRLF"

wineboot -i >/dev/null 2>&1
wineserver -w

machine_classes='HKLM\Software\Classes'
user_classes='HKCU\Software\Classes'
machine_environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
user_environment='HKCU\Environment'
folder='C:\Program Files\Karvel and Ostrina'
unix_folder=$WINEPREFIX/drive_c/Program\ Files/Karvel\ and\ Ostrina

# A registry key as text (reg export writes UTF-16), "" when it is absent.
key_text() {
  rm -f "$work/key.reg"
  wine reg export "$1" "$(winepath -w "$work/key.reg")" /y >/dev/null 2>&1 || true
  [ -f "$work/key.reg" ] && iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r' || true
}
default_of() {  # KEY: the line of its own default value, "" when it has none
  key_text "$1" | awk '/^\[/ { keys++ } keys == 1 && /^@=/ { print } keys > 1 { exit }'
}
has_line() {  # KEY LINE: the key's export holds LINE
  grep -qxF -- "$2" <<<"$(key_text "$1")" || fail "$1 lacks $2; it holds:
$(key_text "$1")"
}
# The folders of a PATH, one a line, "" when it has none. Wine's removal
# leaves the separator of a removed folder behind: empty entries are none.
path_of() {  # ENVIRONMENT_KEY
  wine reg query "$1" /v PATH 2>/dev/null | sed -n 's/^ *PATH *REG_[A-Z_]* *//p' | tr -d '\r' |
    tr ';' '\n' | grep -v '^$' || true
}
# What the prefix holds, for the comparison after the uninstall: its files
# and every registry line naming the programs. Not counted: Windows
# Installer's own folders, which Windows always has (anything left in them
# still shows), and the temporaries the windows' runs, ended here by a
# signal, leave for their next start to remove.
snapshot() {
  wineserver -w
  find "$WINEPREFIX/drive_c" -path "$WINEPREFIX/drive_c/users/*/Temp/*" -prune -o -print |
    grep -vx -e "$WINEPREFIX/drive_c/windows/Installer" \
      -e "$WINEPREFIX/drive_c/users/[^/]*/AppData/Roaming/Microsoft/Installer" | sort
  grep -ih -e karvel -e ostrina "$WINEPREFIX"/*.reg || true
}

# Another program's claim on .md, which the package must leave alone.
wine reg add "$machine_classes\\.md" /ve /d Markdown.File /f >/dev/null
wine reg add "$machine_classes\\.md\\OpenWithProgids" /v Other.Editor /d "" /f >/dev/null
machine_path=$(path_of "$machine_environment")
before=$(snapshot)

# Per machine: the older version, then the newer over it.
wine msiexec /i "$(winepath -w "$old_msi")" /qn || fail "msiexec /i $older: $?"
wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i $version: $?"
uninstall=$(key_text 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall')
[ "$(grep -cxF '"DisplayName"="Karvel and Ostrina"' <<<"$uninstall")" = 1 ] ||
  fail "after the upgrade the installed products are: $(grep DisplayName <<<"$uninstall")"
grep -qxF "\"DisplayVersion\"=\"$version\"" <<<"$uninstall" || fail "the upgrade left $older installed"
# The older package over the newer one is refused and changes nothing; a
# rebuild of the same version replaces it.
if wine msiexec /i "$(winepath -w "$old_msi")" /qn; then fail "$older installed over $version"; fi
grep -qxF "\"DisplayVersion\"=\"$version\"" \
  <<<"$(key_text 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall')" ||
  fail "the refused downgrade changed the installed version"
msi=$work/rebuilt/$name.msi
wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i of the rebuilt $version: $?"
[ "$(grep -cxF '"DisplayName"="Karvel and Ostrina"' \
  <<<"$(key_text 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall')")" = 1 ] ||
  fail "the rebuilt $version was installed beside the first"

[ "$(ls "$unix_folder" | sort)" = "README.txt
copyright.txt
ertkit.exe
karvel.exe
ostrina.exe" ] || fail "installed: $(ls "$unix_folder")"
for program in ertkit karvel ostrina; do
  cmp -s "$programs/$program.exe" "$unix_folder/$program.exe" || fail "installed $program.exe differs"
done

# The shortcuts: Russian names and descriptions, the installed program as
# target, the program's own icon (the installer keeps a copy of the .ico).
menu=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
[ -d "$menu" ] || menu=$(find "$WINEPREFIX/drive_c/users" -type d -path '*Start Menu/Programs' -print -quit)
check_shortcuts() {
  for entry in "karvel:Выгрузка отчетов 1С Предприятия 7.7 (Karvel):Выгрузка встроенных отчетов и обработок конфигурации 1Cv7.MD во внешние файлы ert" \
    "ostrina:Оптимизатор файлов ert 1С Предприятия 7.7 (Ostrina):Уменьшение внешних отчетов и обработок (ert) в папке на месте"; do
    local program title description link icon
    IFS=: read -r program title description <<<"$entry"
    link="$menu/$title.lnk"
    [ -f "$link" ] || fail "no shortcut $link; the menu holds: $(ls "$menu")"
    python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
      "$link" "$description" || fail "$link: no description \"$description\""
    strings -a "$link" | grep -qxF "$folder\\$program.exe" ||
      strings -a -el "$link" | grep -qxF "$folder\\$program.exe" || fail "$link: no target $program.exe"
    icon=$(strings -a -el "$link" | grep -io "[a-z]:\\\\.*\\\\Installer\\\\.*\\\\$program.ico" | sed -n 1p || true)
    [ -n "$icon" ] || fail "$link: no icon of its own"
    local expected_icon=$karvel_icon
    [ "$program" = karvel ] || expected_icon=$ostrina_icon
    cmp -s "$expected_icon" "$(winepath -u "$icon")" || fail "$link: the icon is not $program.exe's"
  done
}
check_shortcuts

# Explorer: Karvel in "Open with" of .MD beside the other program, the
# default untouched; the folder verb for Ostrina.
check_registry() {  # CLASSES_KEY .MD_DEFAULT: the .md key's own value as it was
  [ "$(default_of "$1\\.md")" = "$2" ] ||
    fail "the default of $1\\.md is not ${2:-absent}: $(key_text "$1\\.md")"
  has_line "$1\\.md\\OpenWithProgids" '"Karvel.Configuration"=hex:01,00'
  has_line "$1\\Karvel.Configuration\\shell\\open\\command" \
    '@="\"C:\\Program Files\\Karvel and Ostrina\\karvel.exe\" \"%1\""'
  has_line "$1\\Karvel.Configuration\\DefaultIcon" \
    '@="\"C:\\Program Files\\Karvel and Ostrina\\karvel.exe\",0"'
  has_line "$1\\Applications\\karvel.exe\\SupportedTypes" '".md"=hex:01,00'
  has_line "$1\\Applications\\karvel.exe\\shell\\open\\command" \
    '@="\"C:\\Program Files\\Karvel and Ostrina\\karvel.exe\" \"%1\""'
  has_line "$1\\Directory\\shell\\Ostrina" '@="Оптимизировать отчёты (Ostrina)"'
  has_line "$1\\Directory\\shell\\Ostrina\\command" \
    '@="\"C:\\Program Files\\Karvel and Ostrina\\ostrina.exe\" \"%1\""'
}
check_registry "$machine_classes" '@="Markdown.File"'
has_line "$machine_classes\\.md\\OpenWithProgids" '"Other.Editor"=""'
[ "$(path_of "$machine_environment")" = "$machine_path
$folder\\" ] ||
  fail "the system PATH: $(path_of "$machine_environment")"

# The installed ertkit.exe on a copy of the samples.
if [ -d "$samples" ]; then
  ertkit() { wine "$folder\\ertkit.exe" "$@" </dev/null 2>&1 | tr -d '\r'; }
  cp -r "$samples" "$work/samples"
  chmod -R u+w "$work/samples"
  listing=$(ertkit list "$(winepath -w "$work/samples/vetrf-1Cv7.MD")")
  [ "$(head -1 <<<"$listing")" = " Karvel:  Задача          Отчетов: 0   Обработок: 2" ] ||
    fail "ertkit.exe list: $listing"
  mkdir "$work/reports"
  cp "$work/samples"/*.ert "$work/reports/"
  result=$(ertkit optimize "$(winepath -w "$work/reports")")
  grep -qx 'Обработано 5 файлов, оптимизировано 1' <<<"$result" || fail "ertkit.exe optimize: $result"
else
  echo "no $samples: the installed ertkit.exe runs only --version"
  [ "$(wine "$folder\\ertkit.exe" --version </dev/null | tr -d '\r')" = "ertkit $version" ] ||
    fail "ertkit.exe --version"
fi

# Each window started as its registry command starts it, with its argument:
# Karvel builds the catalogue of the configuration (its OutExtForms folder
# appears), Ostrina runs on the folder; both still run until ended here.
mkdir -p "$work/base" "$work/folder"
karvel_check="sleep 2"
if [ -d "$samples" ]; then
  cp "$samples/vetrf-1Cv7.MD" "$work/base/1Cv7.MD"
  cp "$samples/vetrf-Merkuriy_GlobalnyyModul.ert" "$work/folder/a.ert"
  chmod u+w "$work/base/1Cv7.MD" "$work/folder/a.ert"
  karvel_check="[ -d \"$work/base/OutExtForms\" ]"
fi
export FOLDER=$folder KARVEL_CHECK=$karvel_check MD_PATH WIN_FOLDER
MD_PATH=$(winepath -w "$work/base/1Cv7.MD")
WIN_FOLDER=$(winepath -w "$work/folder")
# A session begun without a display would keep the windows from it.
wineserver -w
xvfb-run -a -s "-screen 0 1280x800x24" bash -euc '
  runs() {  # PID CHECK: CHECK comes true while PID still runs
    for _ in $(seq 150); do
      kill -0 "$1" 2>/dev/null || { echo "ended by itself"; return 1; }
      if eval "$2"; then return 0; fi
      sleep 0.2
    done
    echo "timed out waiting for: $2"
    return 1
  }
  wine "$FOLDER\karvel.exe" "$MD_PATH" </dev/null >/dev/null 2>&1 & karvel=$!
  wine "$FOLDER\ostrina.exe" "$WIN_FOLDER" </dev/null >/dev/null 2>&1 & ostrina=$!
  status=0
  runs "$karvel" "$KARVEL_CHECK" || { echo "karvel.exe"; status=1; }
  runs "$ostrina" "sleep 2" || { echo "ostrina.exe"; status=1; }
  kill "$karvel" "$ostrina" 2>/dev/null || true
  wait "$karvel" "$ostrina" 2>/dev/null || true
  exit "$status"
' || fail "the installed windows did not start"
wineserver -w

wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x: $?"
check_removed() {  # CLASSES_KEY: our keys gone, the other program's .md claim kept
  for key in Karvel.Configuration 'Applications\karvel.exe' 'Directory\shell\Ostrina'; do
    [ -z "$(key_text "$1\\$key")" ] || fail "left after the uninstall: $1\\$key"
  done
}
check_removed "$machine_classes"
has_line "$machine_classes\\.md" '@="Markdown.File"'
has_line "$machine_classes\\.md\\OpenWithProgids" '"Other.Editor"=""'
[ "$(path_of "$machine_environment")" = "$machine_path" ] ||
  fail "the system PATH after the uninstall: $(path_of "$machine_environment")"
diff <(echo "$before") <(snapshot) >"$work/left.diff" ||
  fail "left after the per-machine uninstall:
$(cat "$work/left.diff")"

# Without the optional feature: the programs, PATH as it was.
wine msiexec /i "$(winepath -w "$msi")" /qn ADDLOCAL=Programs || fail "msiexec /i ADDLOCAL=Programs: $?"
[ -f "$unix_folder/ertkit.exe" ] || fail "ADDLOCAL=Programs installed no ertkit.exe"
[ "$(path_of "$machine_environment")" = "$machine_path" ] || fail "ADDLOCAL=Programs changed the PATH"
wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x after ADDLOCAL=Programs: $?"
[ ! -e "$unix_folder" ] || fail "the uninstall after ADDLOCAL=Programs left $unix_folder: $(ls -la "$unix_folder")"

# Per user (ALLUSERS empty): the user's classes and PATH; the uninstall is
# told the same, as Wine does not remember an install's scope.
user_path=$(path_of "$user_environment")
wine msiexec /i "$(winepath -w "$msi")" /qn ALLUSERS="" || fail "per-user msiexec /i: $?"
check_registry "$user_classes" ""
check_shortcuts
[ -z "$(key_text "$machine_classes\\Directory\\shell\\Ostrina")" ] ||
  fail "a per-user install wrote the machine's classes"
[ "$(path_of "$user_environment")" = "$( [ -z "$user_path" ] || echo "$user_path"; echo "$folder\\")" ] ||
  fail "the user's PATH: $(path_of "$user_environment")"
[ "$(path_of "$machine_environment")" = "$machine_path" ] || fail "a per-user install changed the system PATH"
wine msiexec /x "$(winepath -w "$msi")" /qn ALLUSERS="" || fail "per-user msiexec /x: $?"
check_removed "$user_classes"
[ "$(path_of "$user_environment")" = "$user_path" ] ||
  fail "the user's PATH after the uninstall: $(path_of "$user_environment")"
diff <(echo "$before") <(snapshot) >"$work/left.diff" || fail "left after the per-user uninstall:
$(cat "$work/left.diff")"
echo "installed, upgraded, run and removed: $name.msi"
