#!/usr/bin/env bash
# Resident memory in long play: the random play test's player (dorv-playtest --window) plays one
# windowed run under Xvfb for MINUTES: launches, taps, the buttons on screen (ads closed, lost
# games replayed, restarts), pauses. Prints one line per sample every 15 s ("seconds rss_mb"),
# then the figure after the first minute, the highest and lowest after it, the last, and whether
# memory is flat after the first minute (every later sample within 5 MB of the one at 1 min).
# The same figures follow for the process's own (anonymous) memory and for its file-backed pages
# (libraries, fonts), which the kernel may drop under memory pressure and read again later.
#   scripts/measure-rss.sh [MINUTES] [EXECUTABLE]
#   (defaults: 30 minutes, build/tests/dorv-playtest, made first when missing)
# Exit status: 0 when flat, 1 when not (or the player stopped early), 2 for a bad command line.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac
if [ $# -gt 2 ]; then
  echo "measure-rss.sh: too many arguments" >&2
  usage >&2
  exit 2
fi
minutes=${1:-30}
exe=${2:-build/tests/dorv-playtest}
if ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || ! awk -v m="$minutes" 'BEGIN { exit !(m > 0) }'; then
  echo "measure-rss.sh: MINUTES must be a positive number, not '$minutes'" >&2
  exit 2
fi
if [ $# -lt 2 ] && [ ! -x "$exe" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build build --target dorv-playtest
fi
if [ ! -f "$exe" ] || [ ! -x "$exe" ]; then
  echo "measure-rss.sh: no executable at $exe" >&2
  exit 2
fi
command -v xvfb-run > /dev/null || { echo "measure-rss.sh: xvfb-run is missing (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/dorv-rss.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
# The player plays a little longer than the measure, so the last sample sees it playing.
play_minutes=$(awk -v m="$minutes" 'BEGIN { printf "%.3f", m + 0.5 }')
xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --window --minutes "$play_minutes" --first-seed 7 \
  --out "$work" > "$work/out.txt" 2>&1 &
runner=$!
pid=""
for _ in $(seq 100); do
  pid=$(pgrep -n -f -- "--out $work" || true)
  if [ -n "$pid" ] && [ "$pid" != "$runner" ] && grep -q "dorv-playtest\|$(basename "$exe")" "/proc/$pid/cmdline" 2>/dev/null; then
    break
  fi
  pid=""
  sleep 0.1
done
if [ -z "$pid" ]; then
  wait "$runner" || true
  echo "measure-rss.sh: the player did not start:" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
start=$(date +%s)
samples=()
parts=()
early=0
next=0
while :; do
  now=$(( $(date +%s) - start ))
  if [ "$now" -ge "$next" ]; then
    rss=$(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -z "$rss" ]; then
      early=1
      break
    fi
    echo "$now $rss"
    samples+=("$now $rss")
    parts+=("$now $(awk '/RssAnon/ {a = int($2 / 1024)} /RssFile/ {f = int($2 / 1024)} END {print a + 0, f + 0}' "/proc/$pid/status" 2>/dev/null || echo "0 0")")
    next=$(( next + 15 ))
    [ "$now" -ge "$seconds" ] && break
  fi
  sleep 1
done
wait "$runner" || true
printf '%s\n' "${samples[@]}" | awk -v minutes="$minutes" -v early="$early" '
  { t[NR] = $1; r[NR] = $2 }
  END {
    base = ""; for (i = 1; i <= NR; i++) if (t[i] >= 60) { base = r[i]; b = i; break }
    if (base == "") {
      printf "rss_mb at the start: %s, at the end: %s; too short to judge (no sample after the first minute)\n", r[1], r[NR]
      exit 1
    }
    hi = base; lo = base
    for (i = b; i <= NR; i++) { if (r[i] > hi) hi = r[i]; if (r[i] < lo) lo = r[i] }
    flat = (hi - base <= 5 && base - lo <= 5)
    printf "rss_mb after 1 min: %d; after it: lowest %d, highest %d; at the end (%s s): %d\n", base, lo, hi, t[NR], r[NR]
    printf "flat after the first minute (within 5 MB): %s\n", flat ? "yes" : "no (" hi - base " MB above, " base - lo " MB below)"
    if (early) print "the player stopped before the end of the measure"
    exit !(flat && !early)
  }' && rc=0 || rc=$?
printf '%s\n' "${parts[@]}" | awk '
  { t[NR] = $1; a[NR] = $2; f[NR] = $3 }
  END {
    b = 0; for (i = 1; i <= NR; i++) if (t[i] >= 60) { b = i; break }
    if (!b) exit
    alo = a[b]; ahi = a[b]; flo = f[b]; fhi = f[b]
    for (i = b; i <= NR; i++) {
      if (a[i] < alo) alo = a[i]; if (a[i] > ahi) ahi = a[i]
      if (f[i] < flo) flo = f[i]; if (f[i] > fhi) fhi = f[i]
    }
    printf "own (anonymous) memory after 1 min: %d MB; after it: lowest %d, highest %d; at the end: %d\n", a[b], alo, ahi, a[NR]
    printf "file-backed pages after 1 min: %d MB; after it: lowest %d, highest %d; at the end: %d\n", f[b], flo, fhi, f[NR]
  }'
echo "player: $(grep -m1 '^seed' "$work/out.txt" || echo '(no summary)')"
grep '^  \[' "$work/out.txt" || true
exit $rc
