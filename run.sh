#!/usr/bin/env bash
# Installs what is needed, builds KorPlcStudio and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOR_TESTS=OFF -DKOR_BENCH=OFF >/dev/null
cmake --build build --target korplcstudio korsim
exec build/korplcstudio "$@"
