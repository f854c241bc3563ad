#!/usr/bin/env bash
# CI stage: the whole test suite built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and LeakSanitizer where the machine allows it.
# Any finding fails its test, and so the stage.
#
#   tools/ci/sanitize.sh            build in build-asan and run every test
#   KALMIRA_ASAN_BUILD=dir ...      build elsewhere
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/tools/ci/common.sh"
build="${KALMIRA_ASAN_BUILD:-$root/build-asan}"

"$root/dev" deps

start=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALMIRA_WERROR="$werror" -DKALMIRA_SANITIZE=address,undefined
cmake --build "$build"
echo "sanitizer build: $((SECONDS - start)) s"

sanitizer_environment "$root"
# Qt, glib and the speech libraries keep no frame pointers: only the slow
# unwinder follows a leak's stack through them to the names lsan.supp gives.
export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
start=$SECONDS
cd "$build"
# The braille sessions drive the built program through a private X server
# and BRLTTY; the normal stage runs them. Built with the address sanitizer,
# the program at times could not connect to that X server (one case in
# three runs); the braille client's code stays under the sanitizers through
# its own tests and the virtual display's.
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ctest --output-on-failure -j2 -E '^braille_session\.'
echo "sanitizer tests: $((SECONDS - start)) s"
