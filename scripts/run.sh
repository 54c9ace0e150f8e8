#!/usr/bin/env bash
# Installs what is missing, makes the optimised build of the game in build/ (the game's
# executable only, no tests or benchmarks) and starts it. Extra arguments are passed to the
# game (see the README for its settings); file names in them are taken from the folder you
# ran this from, like any command's: `scripts/run.sh --script game.txt --dump-state out.json`
# reads ./game.txt and writes ./out.json there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$root/build" --target dorv-lane >&2
exec "$root/build/dorv-lane" "$@"
