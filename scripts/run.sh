#!/usr/bin/env bash
# Installs what is missing, makes the optimised build in build/ and starts the game.
# Extra arguments are passed to the game (see the README for its settings).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
exec build/dorv-lane "$@"
