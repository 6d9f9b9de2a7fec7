#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs all tests; the tests of threaded code
# also run under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
# Less debug information and the gold linker: the many small test programs
# build and link much faster, and stack traces keep file and line.
fast=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOR_SANITIZE=ON -DKOR_BENCH=ON "${fast[@]}" >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOR_TSAN=ON -DKOR_BENCH=OFF "${fast[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target kor_thread_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 -L thread
