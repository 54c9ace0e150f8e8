#!/usr/bin/env bash
# The random play test in its longer forms (the test command runs a short fixed-seed form):
# CASES seeds from FIRST, each several runs of the app in one data folder, on the sanitizer
# build (build-test/, made first when missing), JOBS cases at a time. Prints each finding with
# its seed and the path of a shell snippet that replays the case with the game, then the totals.
#   scripts/play-test.sh [CASES] [FIRST] [JOBS] [-- more dorv-playtest settings]
#   (defaults: 100 cases from seed 1, 4 jobs; e.g. -- --app-runs 5 --seconds 120)
# Exit status: 0 when nothing was found, 1 when something was, 2 for a bad command line.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac
cases=100 first=1 jobs=4
[ $# -gt 0 ] && [ "$1" != "--" ] && { cases=$1; shift; }
[ $# -gt 0 ] && [ "$1" != "--" ] && { first=$1; shift; }
[ $# -gt 0 ] && [ "$1" != "--" ] && { jobs=$1; shift; }
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
for v in "$cases" "$first" "$jobs"; do
  [[ "$v" =~ ^[0-9]+$ ]] || { echo "play-test.sh: '$v' is not a whole number" >&2; usage >&2; exit 2; }
done
if [ "$jobs" -gt 6 ]; then
  echo "play-test.sh: at most 6 jobs (a shared machine)" >&2
  exit 2
fi
if [ ! -x build-test/tests/dorv-playtest ] || [ ! -x build-test/dorv-lane ]; then
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON > /dev/null
  cmake --build build-test -j "$jobs" --target dorv-playtest dorv-lane
fi
out=$(mktemp -d /tmp/dorv-play-test.XXXXXX)
echo "random play test: $cases cases from seed $first, $jobs at a time; repros in $out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
set +e
build-test/tests/dorv-playtest --cases "$cases" --first-seed "$first" --jobs "$jobs" --out "$out" \
  --exe build-test/dorv-lane "$@"
rc=$?
set -e
# Keep the folder only when it holds something to replay.
if ! ls "$out"/repro-seed-*.sh > /dev/null 2>&1; then rm -rf "$out"; fi
exit $rc
