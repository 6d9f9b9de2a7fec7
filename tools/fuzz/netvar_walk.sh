#!/usr/bin/env bash
# Builds the libFuzzer target of the network-variable datagram walk with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs it.
#
#   tools/fuzz/netvar_walk.sh [seconds] [extra libFuzzer options...]
#
# Default: 180 seconds. The program goes to build-fuzz/, the corpus it grows
# to build-fuzz/netvar_walk_corpus/. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-180}
shift || true
out=build-fuzz
mkdir -p "$out/netvar_walk_corpus"
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc $(pkg-config --cflags Qt6Core) \
    tools/fuzz/netvar_walk_fuzz.cpp src/params/Netvarpacket.cpp src/shell/Md5.cpp \
    $(pkg-config --libs Qt6Core) -o "$out/netvar_walk_fuzz"
# Seeds: one signed-on-the-fly packet with an entry, two back to back.
printf '\x07\x01\x00NETV(\x00\x01\x00\x01\x00\x00\x0a\x00\x00\x00\x00\x05\x00\x00\x00\xff\xff\xff\xff0123456789abcdef' \
    > "$out/netvar_walk_corpus/seed-one"
printf '\x06\x01\x00NETV \x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x000123456789abcdefNETV \x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x000123456789abcdef' \
    > "$out/netvar_walk_corpus/seed-two"
exec "$out/netvar_walk_fuzz" -max_total_time="$seconds" -max_len=70000 -print_final_stats=1 "$@" \
    "$out/netvar_walk_corpus"
