#!/bin/sh
# The Task Scheduler script under Wine's cmd, in folders whose names hold
# what cmd treats specially (blanks, & ^ % ( ) !): a complete run, and each
# way it can fail (the board's folder or its quillory.cfg missing,
# quillory.exe not beside the script, the program failing). Each must leave
# what happened in quillory.last, replacing last night's, and exit 0 or 1.
#
# Usage: nightly_test.sh WINE_RUN QUILLORY_EXE SOURCE_DIR
set -eu
wine_run=$1 quillory=$2 source_dir=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quillory-nightly-XXXXXX")
trap 'rm -rf "$work"' EXIT
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
failures=0
fail() {
  printf 'nightly_test: %s: %s\n' "$case_name" "$*"
  if [ -f "$last" ]; then
    echo "--- quillory.last:"
    cat -v "$last"
  fi
  echo "--- the console:"
  cat -v "$work/console.txt"
  failures=$((failures + 1))
}

# Names that cmd would act on if the script let it. Not "%": Wine's cmd
# expands a variable's value again, so a "%" in the board's path starts a
# variable there, where Windows' cmd puts the value in as it is (the
# script's BOARD line takes each "%" written twice, as its comment says).
special='Board & Co (1) ^x !y'
install_dir="$work/Quillory & Co (x)"
mkdir "$install_dir"
cp "$quillory" "$install_dir/quillory.exe"

# make_script BOARD_DIR SCRIPT_DIR: the zip's script with BOARD set.
make_script() {
  board_line=$(windows_path "$1" | sed 's/%/%%/g')
  replacement=$(printf '%s' "$board_line" | sed 's/[\\&|]/\\&/g')
  sed "s|^set \"BOARD=.*\"|set \"BOARD=$replacement\"|" \
    "$source_dir/packaging/windows/quillory-nightly.cmd" >"$2/quillory-nightly.cmd"
}

# run_script SCRIPT_DIR: sets status; the console's text in console.txt.
# The script is started from its own folder, by its plain name: a path
# with "&" after "cmd /c" would need cmd's own doubled quotes, which Wine's
# command line cannot pass. The script still finds itself by its full path.
run_script() {
  status=0
  (cd "$1" && timeout --kill-after=10 120 "$wine_run" cmd /c quillory-nightly.cmd) \
    </dev/null >"$work/console.txt" 2>&1 || status=$?
}

# new_board: an example board in a fresh folder with the special name,
# with last night's quillory.last.
new_board() {
  rm -rf "$work/boards"
  mkdir -p "$work/boards/$special"
  board="$work/boards/$special"
  cp "$source_dir/examples/quillory.cfg" "$source_dir/examples/ACTIVITY.LOG" "$board/"
  printf 'last night: Creating ANSI Bulletin.\n' >"$board/quillory.last"
  last="$board/quillory.last"
}

case_name="a complete run"
new_board
make_script "$board" "$install_dir"
run_script "$install_dir"
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
[ -s "$board/BULLETIN.ANS" ] && [ -s "$board/BULLETIN.TXT" ] || fail "no bulletins"
grep -q 'Creating ANSI Bulletin.' "$last" ||
  fail "quillory.last does not hold the final screen"
grep -q 'last night' "$last" && fail "quillory.last still holds last night's run"
grep -q 'Creating ANSI Bulletin.' "$work/console.txt" || fail "the console did not show the run"

# "C:\BBS\" in BOARD: a backslash before the closing quote would make the
# C runtime keep that quote, and the blank after it, in the folder's name.
case_name="BOARD ending in a backslash"
new_board
make_script "$board/" "$install_dir"
run_script "$install_dir"
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
grep -q 'Creating ANSI Bulletin.' "$last" || fail "quillory.last does not hold the final screen"
make_script "$board" "$install_dir"

case_name="quillory.cfg missing"
new_board
rm "$board/quillory.cfg"
run_script "$install_dir"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
expected="quillory-nightly: no quillory.cfg in \"$(windows_path "$board")\""
[ "$(tr -d '\r' <"$last" 2>/dev/null)" = "$expected" ] || fail "quillory.last is not: $expected"
grep -qF "$expected" "$work/console.txt" || fail "the console did not show: $expected"

case_name="the program failing"
new_board
rm "$board/ACTIVITY.LOG"
run_script "$install_dir"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -q '^quillory: .*cannot open "ACTIVITY.LOG" for reading' "$last" ||
  fail "quillory.last does not end with the program's failure"

case_name="quillory.exe missing"
new_board
alone="$work/Script alone & (y)"
mkdir -p "$alone"
make_script "$board" "$alone"
run_script "$alone"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
expected="quillory-nightly: the program \"$(windows_path "$alone")\\quillory.exe\" is not there;"
tr -d '\r' <"$last" 2>/dev/null | grep -qF "$expected" || fail "quillory.last does not say: $expected"

case_name="the board's folder missing"
make_script "$work/boards/nowhere & (z)" "$alone"
last="$alone/quillory.last"
run_script "$alone"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
expected="quillory-nightly: the board's folder \"$(windows_path "$work/boards/nowhere & (z)")\" is not there;"
tr -d '\r' <"$last" 2>/dev/null | grep -qF "$expected" ||
  fail "quillory.last beside the script does not say: $expected"

[ "$failures" -eq 0 ] || exit 1
echo "nightly_test: the script runs, and fails with 1 and its reason in quillory.last"
