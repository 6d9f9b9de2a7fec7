#!/usr/bin/env bash
# Builds the libFuzzer target of the discovery answer check and decoder with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs it.
#
#   tools/fuzz/find_answer.sh [seconds] [extra libFuzzer options...]
#
# Default: 180 seconds. The program goes to build-fuzz/, the corpus it grows
# to build-fuzz/find_answer_corpus/. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-180}
shift || true
out=build-fuzz
mkdir -p "$out/find_answer_corpus"
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc $(pkg-config --cflags Qt6Core) \
    tools/fuzz/find_answer_fuzz.cpp src/search/Findv2.cpp src/search/Founddevice.cpp \
    src/shell/Codepage.cpp src/shell/Funcval.cpp src/shell/Tdatetime.cpp src/shell/Formatmask.cpp \
    $(pkg-config --libs Qt6Core) -o "$out/find_answer_fuzz"
# Seeds: one answer with an address, a text and the clock; two answers of one
# device, the second with a state item.
printf '\x00\x00\x1b\x00\x00\x02\xaa\xbb\xcc\x00\x01\x03\x04\x0a\x00\x00\x01\x10\x03KOR\x17\x04\x00\x00\x00\x80' \
    > "$out/find_answer_corpus/seed-one"
printf '\x01\x0f\x0f\x00\x00\x02\xaa\xbb\xcc\x00\x01\x01\x01\x01\x0e\x06\x02\xaa\xbb\xcc\x00\x02\x0e\x00\x00\x02\xaa\xbb\xcc\x00\x01\xfe\x03\x01ok' \
    > "$out/find_answer_corpus/seed-two"
exec "$out/find_answer_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$@" \
    "$out/find_answer_corpus"
