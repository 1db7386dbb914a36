#!/usr/bin/env bash
# Installs what is missing, builds Velorama and runs every test through CTest.
#   tools/test.sh                      normal build in build/
#   VELORAMA_SANITIZE=address tools/test.sh   ASan+UBSan build in build-address/
#   VELORAMA_SANITIZE=thread tools/test.sh    TSan build in build-thread/
#   VELORAMA_TARGETS="a b" tools/test.sh -R X  build only those targets, run matching tests
# Extra arguments go to ctest (for example -L audio, -R Ring).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"

sanitize="${VELORAMA_SANITIZE:-}"
build="$root/build${sanitize:+-$sanitize}"
jobs="${VELORAMA_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DVELORAMA_SANITIZE="$sanitize" \
    -DVELORAMA_BUILD_TESTS=ON -DVELORAMA_BUILD_BENCHMARKS=ON >/dev/null
if [ -n "${VELORAMA_TARGETS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$build" -j "$jobs" --target ${VELORAMA_TARGETS}
else
    cmake --build "$build" -j "$jobs"
fi

# Tests render headless on Mesa's software rasteriser and keep their files private.
export SDL_VIDEODRIVER=offscreen
export LIBGL_ALWAYS_SOFTWARE=1
if [ "$sanitize" = "thread" ]; then
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp ${TSAN_OPTIONS:-}"
elif [ "$sanitize" = "address" ]; then
    export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp ${LSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
fi
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 300 "$@"
