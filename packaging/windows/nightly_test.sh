#!/bin/sh
# The Task Scheduler script under Wine's cmd. As the zip gives it, copied
# into a board's folder whose name holds letters outside every code page
# ("é", "╔═╗") and started from another folder, it finds its board in the
# folder it stands in; with BOARD set by hand, in folders whose names hold
# what cmd treats specially (blanks, & ^ ( ) !), it runs too. It finds
# quillory.exe beside itself, on PATH or in C:\Quillory. Each way it can
# fail (quillory.cfg or the program missing, the board's folder set in BOARD
# missing, the program failing, quillory.last that cannot be written) exits
# 1, and every end leaves what happened in quillory.last, replacing last
# night's, in one encoding: the program's UTF-16LE with its byte-order mark,
# or the script's own lines in ASCII.
#
# Wine's cmd is not Windows' here, and what differs stays untried: it does
# not read a batch file in the console's code page as Windows' does (the
# zip's script is ASCII; a BOARD typed with other letters is documented not
# to work); its "type" writes a UTF-16LE file's bytes where Windows' shows
# its text (the console is checked for the script's ASCII lines alone); its
# "where" finds nothing (cmd's own %~$PATH: search is what runs here); its
# "||" runs after every command (the script does not use it); and its
# schtasks does nothing, so the Task Scheduler's own start is not tried.
#
# Usage: nightly_test.sh WINE_RUN QUILLORY_EXE SOURCE_DIR
set -eu
wine_run=$1 quillory=$2 source_dir=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quillory-nightly-XXXXXX")
# C:\Quillory, the last place the script looks for the program, in the
# build's own Wine prefix; made and removed by the case that needs it.
wine_prefix=$(sed -n "s/^WINEPREFIX='\(.*\)'$/\1/p" "$wine_run")
fallback_dir=$wine_prefix/drive_c/Quillory
trap 'rm -rf "$work" "$fallback_dir"' EXIT
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# A file as UTF-8 text without CRs: UTF-16LE from its byte-order mark on,
# anything else as it is.
text_of() {
  if [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' ')" = fffe ]; then
    tail -c +3 "$1" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r'
  else
    tr -d '\r' <"$1"
  fi
}
failures=0
fail() {
  printf 'nightly_test: %s: %s\n' "$case_name" "$*"
  if [ -f "$last" ]; then
    echo "--- quillory.last:"
    text_of "$last" | cat -v
  fi
  echo "--- the console:"
  text_of "$work/console.txt" | cat -v
  failures=$((failures + 1))
}

# quillory.last as a person reads it: all of it the program's UTF-16LE
# (with the mark, CR LF line ends) holding `text`, or all of it the
# script's ASCII, which is the same in every code page.
check_last() {
  text=$1
  first=$(head -c 2 "$last" | od -An -tx1 | tr -d ' ')
  if [ "$first" = fffe ]; then
    tail -c +3 "$last" | iconv -f UTF-16LE -t UTF-8 >/dev/null 2>&1 ||
      fail "quillory.last is not UTF-16LE throughout"
    lines=$(tail -c +3 "$last" | iconv -f UTF-16LE -t UTF-8 | grep -c '' || true)
    crlf=$(tail -c +3 "$last" | iconv -f UTF-16LE -t UTF-8 | grep -c "$(printf '\r')\$" || true)
    [ "$lines" -eq "$crlf" ] || fail "quillory.last has lines that do not end with CR LF"
  elif LC_ALL=C grep -q '[^ -~[:space:]]' "$last"; then
    fail "quillory.last is neither UTF-16LE with its mark nor ASCII"
  fi
  text_of "$last" | grep -qF -- "$text" || fail "quillory.last does not say: $text"
  # Wine's "type" shows a UTF-16LE file as bytes, not as its text, as
  # Windows' does: only the script's own lines can be seen on the console.
  if [ "$first" != fffe ]; then
    text_of "$work/console.txt" | grep -qF -- "$text" || fail "the console did not show: $text"
  fi
}

# Names that cmd would act on if the script let it. Not "%": Wine's cmd
# expands a variable's value again, so a "%" in the board's path starts a
# variable there, where Windows' cmd puts the value in as it is (the
# script's BOARD line takes each "%" written twice, as its comment says).
special='Board & Co (1) ^x !y'
# A board's folder named with letters that no code page of cmd's has all
# of, and blanks, as the script finds it by itself. Not & ^ ( ): started by
# its full path ("cmd /c" as the Task Scheduler does), cmd would drop the
# quotes around such a path on Windows too.
lettered='Café ╔═╗ !y'
install_dir="$work/Quillory & Co (x)"
elsewhere="$work/elsewhere"
mkdir "$install_dir" "$elsewhere"
cp "$quillory" "$install_dir/quillory.exe"

# copy_script DIR [BOARD]: the zip's script into DIR, with BOARD set by
# hand when given.
copy_script() {
  if [ $# -gt 1 ]; then
    board_line=$(windows_path "$2" | sed 's/%/%%/g')
    replacement=$(printf '%s' "$board_line" | sed 's/[\\&|]/\\&/g')
    sed "s|^set \"BOARD=.*\"|set \"BOARD=$replacement\"|" \
      "$source_dir/packaging/windows/quillory-nightly.cmd" >"$1/quillory-nightly.cmd"
  else
    cp "$source_dir/packaging/windows/quillory-nightly.cmd" "$1/"
  fi
}

# run_script DIR [FROM]: sets status; the console's text in console.txt.
# Started from FROM by the script's full path, or from its own folder by
# its plain name: a path with "&" after "cmd /c" would need cmd's own
# doubled quotes, which Wine's command line cannot pass. PATH holds the
# folders in $on_path.
on_path=
run_script() {
  status=0
  if [ $# -gt 1 ]; then
    (cd "$2" && WINEPATH=$on_path timeout --kill-after=10 120 "$wine_run" cmd /c \
      "$(windows_path "$1")\\quillory-nightly.cmd") </dev/null >"$work/console.txt" 2>&1 ||
      status=$?
  else
    (cd "$1" && WINEPATH=$on_path timeout --kill-after=10 120 "$wine_run" cmd /c \
      quillory-nightly.cmd) </dev/null >"$work/console.txt" 2>&1 || status=$?
  fi
}

# new_board NAME: an example board in a fresh folder, with last night's
# quillory.last.
new_board() {
  rm -rf "$work/boards"
  board="$work/boards/$1"
  mkdir -p "$board"
  cp "$source_dir/examples/quillory.cfg" "$source_dir/examples/ACTIVITY.LOG" "$board/"
  printf 'last night: Creating ANSI Bulletin.\n' >"$board/quillory.last"
  last="$board/quillory.last"
}

# complete_run: the run's end as the case left it.
complete_run() {
  [ "$status" -eq 0 ] || fail "exit status $status, not 0"
  [ -s "$board/BULLETIN.ANS" ] && [ -s "$board/BULLETIN.TXT" ] || fail "no bulletins"
  check_last 'Creating ANSI Bulletin.'
  if text_of "$last" | grep -q 'last night'; then fail "quillory.last still holds last night's run"; fi
}

case_name="copied into a board's folder of any letters, started from another folder"
on_path=$(windows_path "$install_dir")
new_board "$lettered"
copy_script "$board"
run_script "$board" "$elsewhere"
complete_run
[ -z "$(ls "$elsewhere")" ] || fail "the folder it was started from got: $(ls "$elsewhere")"

case_name="copied into a board's folder that cmd would act on, quillory.exe beside it"
on_path=
new_board "$special"
copy_script "$board"
cp "$quillory" "$board/quillory.exe"
run_script "$board"
complete_run

case_name="quillory.exe in C:\\Quillory alone"
new_board "$lettered"
copy_script "$board"
mkdir -p "$fallback_dir"
cp "$quillory" "$fallback_dir/quillory.exe"
run_script "$board" "$elsewhere"
complete_run
rm -rf "$fallback_dir"

case_name="BOARD set by hand"
on_path=$(windows_path "$install_dir")
new_board "$special"
copy_script "$install_dir" "$board"
run_script "$install_dir"
complete_run

# "C:\BBS\" in BOARD: a backslash before the closing quote would make the
# C runtime keep that quote, and the blank after it, in the folder's name.
case_name="BOARD set by hand, ending in a backslash"
new_board "$special"
copy_script "$install_dir" "$board/"
run_script "$install_dir"
complete_run

case_name="quillory.cfg missing"
new_board "$lettered"
copy_script "$board"
rm "$board/quillory.cfg"
run_script "$board" "$elsewhere"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
check_last "quillory-nightly: no quillory.cfg in the board's folder;"

case_name="the program failing"
new_board "$lettered"
copy_script "$board"
rm "$board/ACTIVITY.LOG"
run_script "$board" "$elsewhere"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
check_last 'cannot open "ACTIVITY.LOG" for reading'
text_of "$last" | tail -n 1 | grep -q '^quillory: ' ||
  fail "quillory.last does not end with the program's failure"

case_name="quillory.exe nowhere"
on_path=
new_board "$lettered"
copy_script "$board"
run_script "$board" "$elsewhere"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
check_last "quillory-nightly: quillory.exe is neither beside this script, nor on PATH, nor in C:\\Quillory;"

case_name="the board's folder set in BOARD missing"
on_path=$(windows_path "$install_dir")
alone="$work/Script alone & (y)"
mkdir -p "$alone"
copy_script "$alone" "$work/boards/nowhere & (z)"
last="$alone/quillory.last"
run_script "$alone"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
check_last "quillory-nightly: the board's folder that BOARD names in this script is not there"

# Two scripts at once: cmd cannot open quillory.last (here a folder stands
# at its name), runs nothing, and the script fails.
case_name="quillory.last that cannot be written"
new_board "$lettered"
copy_script "$board"
rm "$last"
mkdir "$last"
run_script "$board" "$elsewhere"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ ! -e "$board/BULLETIN.ANS" ] || fail "the program ran"

[ "$failures" -eq 0 ] || exit 1
echo "nightly_test: the script finds its board and program, runs, and fails with 1 and its reason in quillory.last"
