#!/usr/bin/env bash
# CI stage: each libFuzzer target of the file readers (and of the BASIC
# interpreter and its command line, whose programs and typed lines are
# outside input too) runs for a bounded time
# from its seed corpus (fuzz/corpus/<reader>), under AddressSanitizer and
# UndefinedBehaviorSanitizer. A crash, a hang, a leak, an allocation past the
# limit or a broken invariant fails the stage; the input that caused it is
# kept under <build>/fuzz-run/<reader>/ for a regression fixture.
#
#   tools/ci/fuzz.sh                 every target, 60 s each
#   tools/ci/fuzz.sh inifile ...     only these targets
#   KALMIRA_FUZZ_SECONDS=300         longer runs
#   KALMIRA_FUZZ_JOBS=1              one target at a time (default: one per core)
#   KALMIRA_FUZZ_BUILD=dir           build elsewhere than build-fuzz
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/tools/ci/common.sh"
build="${KALMIRA_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${KALMIRA_FUZZ_SECONDS:-60}"
jobs="${KALMIRA_FUZZ_JOBS:-$(nproc)}"

readers=("$@")
[ ${#readers[@]} -eq 0 ] && readers=(soundbank braille_table keyboard_file inifile ram_image basic command_line)

# The longest input each target is given: past what its reader looks at
# (the keyboard files' line limit, the memory image's size), far below what
# would make one run slow.
max_len() {
  case "$1" in
    ram_image) echo 70000 ;;
    keyboard_file | braille_table) echo 12000 ;;
    *) echo 8192 ;;
  esac
}

"$root/dev" deps

start=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALMIRA_WERROR="$werror" -DKALMIRA_FUZZ=ON -DKALMIRA_TESTS=OFF
cmake --build "$build" --target kalmira_fuzzers
echo "fuzz build: $((SECONDS - start)) s"

sanitizer_environment "$root"
leaks=0
[[ "$ASAN_OPTIONS" == *detect_leaks=1* ]] && leaks=1

run_one() {
  local reader="$1" work="$build/fuzz-run/$1" dict=()
  rm -rf "$work"
  mkdir -p "$work/found" "$work/crash"
  [ -f "$root/fuzz/dict/$reader.dict" ] && dict=(-dict="$root/fuzz/dict/$reader.dict")
  # The shipped BASIC examples are seeds of the interpreter's fuzzer too.
  local seeds=()
  [ "$reader" = basic ] && seeds=("$root/examples")
  # New inputs go to the first folder, so the committed seeds stay as they are.
  "$build/fuzz/fuzz_$reader" \
    -max_total_time="$seconds" -max_len="$(max_len "$reader")" \
    -rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10 -detect_leaks="$leaks" \
    -artifact_prefix="$work/crash/" -print_final_stats=1 "${dict[@]}" \
    "$work/found" "$root/fuzz/corpus/$reader" "${seeds[@]}" >"$work/log" 2>&1
}

failed=()
pids=()
names=()
start=$SECONDS
for reader in "${readers[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$reader" ]; then
    echo "no fuzz target for '$reader'" >&2
    exit 2
  fi
  run_one "$reader" &
  pids+=($!)
  names+=("$reader")
  # At most $jobs at once: wait for the oldest before starting another.
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done

for reader in "${readers[@]}"; do
  work="$build/fuzz-run/$reader"
  echo "== fuzz_$reader"
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)" "$work/log" || true
  echo "   $(find "$work/found" -type f | wc -l) new inputs found"
done
echo "fuzzing: $((SECONDS - start)) s"

if [ ${#failed[@]} -gt 0 ]; then
  for reader in "${failed[@]}"; do
    work="$build/fuzz-run/$reader"
    echo "== fuzz_$reader FAILED; the end of its log:" >&2
    tail -n 60 "$work/log" >&2
    echo "   the input: $(find "$work/crash" -type f | head -n 1)" >&2
    echo "   replay it: $build/fuzz/fuzz_$reader <input>" >&2
  done
  exit 1
fi
