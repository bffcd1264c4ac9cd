#!/bin/sh
# The Windows program on a console: it draws the status screen with escape
# sequences and UTF-8, and leaves the console's output code page and mode
# as it found them. Wine gives a program a console when it runs on a
# terminal; `script` provides one, and cmd keeps that console for the
# programs it starts one after another, so a probe run before and after
# the program sees what the program left. The probe first sets code page
# 850, which the program must not replace with its own 65001 or with the
# system's default.
#
# Usage: console_test.sh WINE_RUN QUILLORY_EXE PROBE_EXE SOURCE_DIR
set -eu
wine_run=$1 quillory=$2 probe=$3 source_dir=$4

command -v script >/dev/null 2>&1 || { echo "script (util-linux) is not installed"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillory-console-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$source_dir/examples/quillory.cfg" "$source_dir/examples/ACTIVITY.LOG" "$work/"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
q=$(windows_path "$quillory")
p=$(windows_path "$probe")

cd "$work"
script -qec "$wine_run cmd /c \"$p 850 & $q & >status.txt echo status %ERRORLEVEL% & $p\"" \
  /dev/null </dev/null >"$work/console.txt" 2>&1 || true
tr -d '\r' <"$work/console.txt" >"$work/seen.txt"

# What Wine draws of the console reaches the terminal when Wine's console
# redraws it, row by row and as often as the host lets it: a text may come
# in pieces with the cursor hidden and shown between them, and a row may
# break anywhere. So the program's exit status is taken from a file cmd
# writes, and a text is looked for in what the console showed without its
# control sequences and line breaks.
esc=$(printf '\033')
text_seen() { sed "s/$esc\\[[0-9;?]*[A-Za-z]//g" "$work/seen.txt" | tr -d '\n'; }
status_of() { tr -d '\r\n ' <"$1" 2>/dev/null || true; }
fail() {
  echo "console_test: $*"
  echo "--- the program's own lines:"
  text_seen | grep -o 'quillory: [^.]*' || echo "(none)"
  echo "--- the end of what the console showed:"
  tail -n 60 "$work/seen.txt" | cat -v
  exit 1
}
probes=$(text_seen | grep -o 'code page [0-9]*, mode [0-9]*' || true)
[ "$(printf '%s\n' "$probes" | grep -c .)" -eq 2 ] || fail "the probe did not run twice"
before=$(printf '%s\n' "$probes" | sed -n 1p)
after=$(printf '%s\n' "$probes" | sed -n 2p)
case $before in "code page 850,"*) ;; *) fail "the probe could not set code page 850" ;; esac
[ "$before" = "$after" ] || fail "before the run: $before; after it: $after"
[ "$(status_of "$work/status.txt")" = status0 ] ||
  fail "the program did not exit 0: $(status_of "$work/status.txt")"
# The colour screen, not the snapshot: the status screen's texts were drawn.
text_seen | grep -q 'Creating ANSI Bulletin' || fail "the status screen was not drawn"
[ -s "$work/BULLETIN.ANS" ] && [ -s "$work/BULLETIN.TXT" ] || fail "the bulletins were not written"

# A console window smaller than 80 by 25 (Wine takes the terminal's size)
# gets the final screen as text, as for no console: no colour, and every
# row whole where the window wraps it.
cd "$work"
rm -f status.txt
script -qec "stty rows 20 cols 60; $wine_run cmd /c \"$q & >status.txt echo status %ERRORLEVEL%\"" \
  /dev/null </dev/null >"$work/small.txt" 2>&1 || true
tr -d '\r' <"$work/small.txt" >"$work/seen.txt"
[ "$(status_of "$work/status.txt")" = status0 ] ||
  fail "in a 60 by 20 window the program did not exit 0: $(status_of "$work/status.txt")"
text_seen | grep -q 'Downloads Found = 276' || fail "in a 60 by 20 window the final screen is missing"
if grep -q "$esc\[[0-9;]*m" "$work/seen.txt"; then
  fail "a 60 by 20 window got the status screen drawn in colour"
fi

# The failure line, on a console whose code page (850) is not UTF-8. The
# terminal is UTF-8, so what the console shows reaches it as text.
mkdir "$work/failing"
printf 'Board\r\nSysop\r\nCaf\303\251 \342\225\224.LOG\r\nB.ANS\r\nB.TXT\r\n' \
  >"$work/failing/quillory.cfg"
cd "$work/failing"
LC_ALL=C.UTF-8 script -qec "$wine_run cmd /c \"$p 850 & $q\"" /dev/null \
  </dev/null >"$work/failing.txt" 2>&1 || true
tr -d '\r' <"$work/failing.txt" >"$work/seen.txt"
line=$(printf 'quillory: cannot open "Caf\303\251 \342\225\224.LOG" for reading')
text_seen | grep -qF "$line" || fail "the failure line does not show the path as typed: $line"

# A run refused by the lock: cmd holds quillory.cfg open for writing (as
# handle 3 of the run, the way an editor may hold it), so the run's own open
# is refused. It writes its line and nothing else: no screen is cleared or
# drawn (Wine shows a clear as erased rows), and the console's code page and
# mode stay as they were.
mkdir "$work/held"
cp "$source_dir/examples/quillory.cfg" "$source_dir/examples/ACTIVITY.LOG" "$work/held/"
cd "$work/held"
script -qec "$wine_run cmd /c \"$p 850 & $q 3>>quillory.cfg & >status.txt echo status %ERRORLEVEL% & $p\"" \
  /dev/null </dev/null >"$work/held.txt" 2>&1 || true
tr -d '\r' <"$work/held.txt" >"$work/seen.txt"
probes=$(text_seen | grep -o 'code page [0-9]*, mode [0-9]*' || true)
[ "$(printf '%s\n' "$probes" | grep -c .)" -eq 2 ] || fail "the probe did not run twice"
[ "$(printf '%s\n' "$probes" | sed -n 1p)" = "$(printf '%s\n' "$probes" | sed -n 2p)" ] ||
  fail "a refused run changed the console: $probes"
[ "$(status_of "$work/held/status.txt")" = status1 ] ||
  fail "the refused run did not exit 1: $(status_of "$work/held/status.txt")"
text_seen |
  grep -qF 'quillory: quillory.cfg is open in another program, or another quillory run is using this directory' ||
  fail "no refusal line"
if grep -q "$(printf '\033')\\[2[15];1H" "$work/seen.txt"; then
  fail "a refused run cleared or drew the screen"
fi
cmp -s "$source_dir/examples/quillory.cfg" "$work/held/quillory.cfg" ||
  fail "a refused run wrote to standard output (or quillory.cfg)"

echo "console_test: $before before and after the run; a 60 by 20 window gets the final screen as text; a failure line shows its path as typed; a refused run leaves it alone"
