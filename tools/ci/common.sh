# Shared by the CI stages: the clang toolchain, the sanitizer settings and
# whether LeakSanitizer works on this machine. Sourced, not run.

# `./dev deps` installs clang, its runtimes and the symbolizer.
export CC=clang-14 CXX=clang++-14

werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi

# LeakSanitizer stops the process with ptrace to scan it, which some
# containers forbid; it then fails every program at exit. Probe once with a
# program that leaks on purpose: leak checks are on only where the probe's
# leak is reported as one.
leak_checks_work() {
  local dir out
  dir="$(mktemp -d)"
  printf '#include <stdlib.h>\nvoid *kept;\nint main(void) { kept = malloc(7); kept = 0; return 0; }\n' >"$dir/leak.c"
  if ! clang-14 -fsanitize=address -O0 "$dir/leak.c" -o "$dir/leak"; then
    rm -rf "$dir"
    return 1
  fi
  out="$(ASAN_OPTIONS=detect_leaks=1 "$dir/leak" 2>&1 || true)"
  rm -rf "$dir"
  grep -q "ERROR: LeakSanitizer: detected memory leaks" <<<"$out"
}

sanitizer_environment() {
  local root="$1" leaks=0
  if leak_checks_work; then
    leaks=1
    echo "LeakSanitizer: on"
  else
    echo "LeakSanitizer: off (it cannot run on this machine)"
  fi
  local symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
  [ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
  export ASAN_OPTIONS="detect_leaks=$leaks:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$root/tools/ci/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
}
