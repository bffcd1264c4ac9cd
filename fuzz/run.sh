#!/bin/sh
# Builds and runs the fuzz targets (clang, libFuzzer, address and
# undefined-behaviour sanitizers) in build/fuzz.
#
#   fuzz/run.sh list                  the targets
#   fuzz/run.sh build                 build them all
#   fuzz/run.sh check                 run every target once over its seed
#                                     corpus (seconds; no fuzzing)
#   fuzz/run.sh <target> <seconds> [libFuzzer options...]
#                                     fuzz one target for that long
#   fuzz/run.sh all <seconds> [seed]  fuzz every target at once, each for
#                                     that long from a fixed seed (1), and
#                                     fail when any of them finds something
#   fuzz/run.sh whole_counts          the one-off round trip of every whole
#                                     count up to 16777216
#
# A target is named without its _fuzz suffix (item_reader, number_text,
# log_item, name_extraction, tally, run). Seeds come from fuzz/corpus/<target>
# (committed, a handful of tiny files); what the fuzzer finds goes to
# build/fuzz/corpus/<target>, crash, leak and timeout inputs to
# build/fuzz/artifacts/<target>/. Nothing generated lands in the source tree.
# Set QUILLORY_FUZZ_BUILD to use another build directory. Scratch files go
# below TMPDIR (/dev/shm when it is not set), in quillory-fuzz-*; a fuzzer
# stopped by a finding or a signal leaves its directory there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLORY_FUZZ_BUILD:-$root/build/fuzz}

usage() {
  sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

build_all() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  cmake --build "$build" "$@"
}

targets() {
  for f in "$root"/fuzz/*_fuzz.cpp; do
    basename "$f" _fuzz.cpp
  done
}

# The targets that touch files do so in a scratch directory under TMPDIR;
# a memory file system keeps that fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi

# libFuzzer options shared by every run: a hang is an input that takes over
# 10 seconds; memory is capped; leaks are reported (the default).
common="-timeout=10 -rss_limit_mb=2048"

options_for() {
  dict="$root/fuzz/$1.dict"
  if [ -f "$dict" ]; then echo "-dict=$dict"; fi
  # The tally's literal form is slow (tens of runs a second); libFuzzer would
  # take an hour to let its inputs grow to the size of a list of names.
  if [ "$1" = tally ]; then echo "-len_control=0 -max_len=1024"; fi
}

[ $# -ge 1 ] || usage
case "$1" in
  list)
    targets
    ;;
  build)
    build_all
    ;;
  check)
    build_all
    for t in $(targets); do
      echo "== $t"
      # shellcheck disable=SC2046
      "$build/${t}_fuzz" $common $(options_for "$t") -runs=0 "$root/fuzz/corpus/$t"
    done
    ;;
  all)
    [ $# -ge 2 ] || usage
    seconds=$2
    seed=${3:-1}
    build_all
    mkdir -p "$build/logs"
    pids=""
    for t in $(targets); do
      mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
      # shellcheck disable=SC2046
      "$build/${t}_fuzz" $common $(options_for "$t") -seed="$seed" \
        -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
        >"$build/logs/$t.log" 2>&1 &
      pids="$pids $!:$t"
    done
    failed=0
    for entry in $pids; do
      t=${entry#*:}
      log="$build/logs/$t.log"
      if wait "${entry%%:*}"; then result=clean; else result=FOUND; failed=1; fi
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
      echo "fuzz: $t: $result, ${runs:-?} runs in ${seconds} s (${rate:-?}/s), seed $seed"
      if [ "$result" = FOUND ]; then
        # What it found, and the input to add to fuzz/corpus/$t once fixed.
        grep -v '^#\|^INFO:' "$log" | tail -n 40
        ls "$build/artifacts/$t"
      fi
    done
    exit "$failed"
    ;;
  whole_counts)
    build_all --target whole_counts_check
    "$build/whole_counts_check"
    ;;
  *)
    [ $# -ge 2 ] || usage
    t=$1
    seconds=$2
    shift 2
    [ -f "$root/fuzz/${t}_fuzz.cpp" ] || { echo "no fuzz target $t" >&2; exit 2; }
    build_all --target "${t}_fuzz"
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
    # shellcheck disable=SC2046
    exec "$build/${t}_fuzz" $common $(options_for "$t") -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "$@" \
      "$build/corpus/$t" "$root/fuzz/corpus/$t"
    ;;
esac
