#!/usr/bin/env bash
# Resident memory of a windowed game under Xvfb that plays on its own: a launch every 1.3 s at
# varying points, No thanks and Replay tapped now and then so lost games start over. Prints one
# line per sample ("seconds rss_mb") and, at the end, the figures after 1 minute and at the end.
#   scripts/measure-rss.sh [MINUTES] [EXECUTABLE]     (defaults: 30, build/dorv-lane)
set -euo pipefail
minutes=${1:-30}
exe=${2:-build/dorv-lane}
work=$(mktemp -d /tmp/dorv-rss.XXXXXX)
seconds=$((minutes * 60))
python3 - "$work/play.txt" "$seconds" <<'EOF'
import random, sys
random.seed(5)
out, end = [], float(sys.argv[2]) + 60
t = 2.5
while t < end:
    x = random.randint(200, 340)
    out += [f"at {t:.2f} press 270 300", f"at {t + 0.1:.2f} drag {x} 300", f"at {t + 0.2:.2f} release {x} 300"]
    if int(t * 10) % 50 < 15:
        out += [f"at {t + 0.6:.2f} button btnNoThanks", f"at {t + 0.6:.2f} button btnReplay"]
    t += 1.3
out.append(f"at {float(sys.argv[2]):.2f} quit")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
EOF
xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --data-dir "$work/data" --seed 7 --script "$work/play.txt" \
  > "$work/out.txt" 2>&1 &
runner=$!
pid=""
for _ in $(seq 50); do
  pid=$(pgrep -n -f -- "--data-dir $work/data" || true)
  [ -n "$pid" ] && [ "$pid" != "$runner" ] && break
  sleep 0.2
done
start=$(date +%s)
one=""
last=""
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status" 2>/dev/null || true)
  [ -z "$rss" ] && break
  t=$(( $(date +%s) - start ))
  echo "$t $rss"
  [ -z "$one" ] && [ "$t" -ge 60 ] && one=$rss
  last=$rss
  sleep 15
done
wait "$runner" || true
echo "rss_mb after 1 min: ${one:-?}; at the end (${minutes} min): ${last:-?}"
rm -rf "$work"
