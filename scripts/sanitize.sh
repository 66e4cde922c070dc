#!/usr/bin/env bash
# Sanitizer runs of the C++ tests, each in a build folder of its own (clang,
# every JUCE module instrumented too):
#
#   bash scripts/sanitize.sh address   # build-asan: AddressSanitizer + UBSan over
#                                      # the engine, plug-in and tool tests, then
#                                      # each fuzz target for TARN6_FUZZ_SECONDS
#   bash scripts/sanitize.sh thread    # build-tsan: ThreadSanitizer over the
#                                      # engine and plug-in tests
#
# TARN6_SANITIZE_HOST=1 adds the VST3 test host (headless) to the address run;
# it is off by default because it builds a second instrumented copy of JUCE.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:?usage: sanitize.sh address|thread}"
JOBS="${TARN6_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

case "$MODE" in
  address)
    BUILD="$ROOT/build-asan"
    CONFIG=(-DTARN6_SANITIZE=address -DTARN6_FUZZ=ON -DTARN6_FUZZ_SECONDS="${TARN6_FUZZ_SECONDS:-60}")
    TARGETS=(tarn6_engine_tests tarn6_plugin_tests tarn6_tool_tests state_fuzzer audio_file_fuzzer resource_fuzzer
             message_fuzzer)
    SKIP='^(format\.check|host\.|editor\.|tool\.installAndPackage|fuzz\.|daw\.|lv2\.)|_NOT_BUILT$'
    if [ "${TARN6_SANITIZE_HOST:-0}" = 1 ]; then
      TARGETS+=(tarn6_host)
      SKIP='^(format\.check|host\.editor|editor\.|tool\.installAndPackage|fuzz\.|daw\.|lv2\.)|_NOT_BUILT$'
    fi
    ;;
  thread)
    BUILD="$ROOT/build-tsan"
    # JUCE's built-in FFT: one instrumented JUCE runtime instead of two (the
    # FFT backend comparison needs both), and the FFT runs on one thread only.
    CONFIG=(-DTARN6_SANITIZE=thread -DTARN6_USE_FFTW=OFF)
    TARGETS=(tarn6_engine_tests tarn6_plugin_tests)
    # The tool is not built here, so none of its tests can run.
    SKIP='^(format\.check|host\.|editor\.|tool\.|fuzz\.|daw\.|lv2\.)|_NOT_BUILT$'
    ;;
  *) echo "usage: sanitize.sh address|thread" >&2; exit 64 ;;
esac

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARN6_BUILD_BENCHMARKS=OFF "${CONFIG[@]}"
else
  cmake "$BUILD" "${CONFIG[@]}" >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

# Any finding fails the test that hit it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan-suppressions.txt}"

status=0
(cd "$BUILD" && ctest --output-on-failure -j 2 --timeout 900 -E "$SKIP") || status=1
if [ "$MODE" = address ]; then
  (cd "$BUILD" && ctest --output-on-failure -L fuzz --timeout 900) || status=1
fi
exit $status
