#!/usr/bin/env bash
# Checks the Debian packages from a clean clone, as the ecosystem's tools and a user see them:
#   1. copies the checkout's files, as a fresh clone of them holds them, to a scratch folder;
#   2. runs the README's examples there (scripts/test-readme.sh), the one command that builds
#      the packages among them (--no-readme: only that command, scripts/package.sh);
#   3. lintian (no error, no warning: a warning that must stay is overridden in packaging/,
#      with the reason), desktop-file-validate, appstreamcli validate, systemd-analyze verify;
#   4. unpacks both packages into a throwaway root (dpkg -x: no dpkg -i on the machine), plays a
#      scripted game headless with the installed game, checks --print-data-dir and
#      --reset-data, and runs the installed server with the unit's own command line and the
#      installed settings on a free loopback port: a page, two calls, a stop by SIGTERM;
#   5. removes all of it (also on failure).
# Exits non-zero on the first failed check, naming it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
readme=1
[ "${1:-}" = --no-readme ] && readme=0
scratch=$(mktemp -d /tmp/dorv-test-packages.XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill -KILL "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "test-packages: FAILED: $*" >&2; exit 1; }
step() { echo "test-packages: $*"; }

# 1. The clean clone: the files git knows (committed or not yet), nothing built, no data.
clone=$scratch/clone
mkdir -p "$clone"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$clone" -xf -
else  # not a git checkout (an unpacked archive): everything but the build folders
  tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$clone" -xf -
fi
step "clean clone in $clone"

# 2. The README's examples (they build the packages), or only the packaging command.
if [ "$readme" = 1 ]; then
  "$clone/scripts/test-readme.sh" "$clone" || fail "the README's examples"
else
  "$clone/scripts/package.sh" >"$scratch/package.log" 2>&1 || { tail -40 "$scratch/package.log"; fail "scripts/package.sh"; }
fi
# run.sh takes the file names of its settings from the caller's folder, not the checkout's.
if [ "$readme" = 1 ]; then
  mkdir -p "$scratch/elsewhere"
  cp "$clone/samples/game.txt" "$scratch/elsewhere/"
  (cd "$scratch/elsewhere" && "$clone/scripts/run.sh" --headless --data-dir data --seed 3 --script game.txt \
    --dump-state out.json --seconds 5 >run.log 2>&1) || { tail -20 "$scratch/elsewhere/run.log"; fail "run.sh from another folder"; }
  [ -s "$scratch/elsewhere/out.json" ] && [ -f "$scratch/elsewhere/data/store.db" ] || fail "run.sh wrote its files elsewhere"
  grep -q "script: [1-9][0-9]* events from game.txt" "$scratch/elsewhere/data/debug.log" || fail "run.sh did not play ./game.txt"
  [ ! -e "$clone/out.json" ] || fail "run.sh wrote out.json into the checkout"
  step "run.sh from another folder: ./game.txt read, ./out.json and ./data written there"
fi
game_deb=$(ls "$clone"/build-package/dorv-lane_*.deb 2>/dev/null | head -1)
backend_deb=$(ls "$clone"/build-package/dorv-backend_*.deb 2>/dev/null | head -1)
[ -f "$game_deb" ] && [ -f "$backend_deb" ] || fail "scripts/package.sh made no packages"
step "packages: $(basename "$game_deb") $(basename "$backend_deb")"

# 3. The ecosystem's checkers.
lintian_rc=0
lintian --fail-on error,warning --pedantic "$game_deb" "$backend_deb" >"$scratch/lintian.txt" 2>&1 || lintian_rc=$?
grep -v "running with root privileges" "$scratch/lintian.txt" || true
[ "$lintian_rc" = 0 ] || fail "lintian (status $lintian_rc)"
step "lintian: no error, no warning"
root=$scratch/root
mkdir -p "$root"
dpkg -x "$game_deb" "$root"
dpkg -x "$backend_deb" "$root"
desktop=$(ls "$root"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate $(basename "$desktop")"
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $(basename "$metainfo")"
# The icon and the screenshot the desktop entry and the metainfo name are in the package.
icon=$(sed -n 's/^Icon=//p' "$desktop")
for s in 16 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${s}x${s}/apps/$icon.png" ] || fail "no ${s}x${s} icon named $icon"
done
[ -s "$root/usr/share/dorv-lane/screenshots/main.png" ] || fail "no screenshot in the package"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $(basename "$desktop")"
# systemd-analyze verify looks for the unit's programs and targets on the machine; in a root
# of its own it finds the installed server, man page and (copied) the machine's own units.
unit=lib/systemd/system/dorv-backend.service
if [ -d /lib/systemd/system ] && command -v systemd-analyze >/dev/null; then
  vroot=$scratch/verify-root
  cp -a "$root" "$vroot"
  cp -an /lib/systemd/system/. "$vroot/lib/systemd/system/"
  MANPATH=$vroot/usr/share/man systemd-analyze --root="$vroot" verify "/$unit" || fail "systemd-analyze verify"
  rm -rf "$vroot"
  step "desktop-file-validate, appstreamcli validate, systemd-analyze verify: fine"
else
  step "desktop-file-validate, appstreamcli validate: fine (no systemd units on this machine: verify skipped)"
fi
for s in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$backend_deb" | tar -xOf - "./$s" | sh -n || fail "$s does not parse"
done

# 4a. The installed game: a scripted game headless, its state dump, its data folder.
game=$root/usr/games/dorv-lane
data=$scratch/game-data
"$game" --version | grep -q "^dorv-lane " || fail "dorv-lane --version"
"$game" --headless --data-dir "$data" --seed 3 --script "$root/usr/share/doc/dorv-lane/examples/game.txt" \
  --dump-state "$scratch/state.json" --seconds 20 >"$scratch/game.out" 2>&1 ||
  { tail -20 "$scratch/game.out"; fail "the installed game's scripted run"; }
python3 - "$scratch/state.json" <<'EOF' || fail "the installed game's state dump"
import json, sys
s = json.load(open(sys.argv[1]))
score = s["score"]["current"]
assert score > 0, "no score after twelve launches: %r" % s["score"]
assert len(s["cubes"]) >= 1, "no cube on the board"
assert "keyGamePlayData" in s["store"], "the board was not saved at the quit"
print("test-packages: installed game: score %d, %d cubes on the board" % (score, len(s["cubes"])))
EOF
# Its assets came from the package (the packaged game has no checkout to fall back on).
if grep -q "not found; using the built-in" "$data/debug.log" "$scratch/game.out"; then
  fail "the installed game did not find its assets in $root/usr/share/dorv-lane/assets"
fi
[ "$("$game" --print-data-dir --data-dir "$data")" = "$data" ] || fail "--print-data-dir"
[ "$(HOME=$scratch/home XDG_DATA_HOME= "$game" --print-data-dir --profile ann)" = "$scratch/home/.local/share/dorv-lane/profiles/ann" ] ||
  fail "--print-data-dir --profile ann"
[ -f "$data/store.db" ] || fail "no store.db in the data folder"
"$game" --reset-data --data-dir "$data" | grep -q "reset $data" || fail "--reset-data"
[ -z "$(ls -A "$data")" ] || fail "--reset-data left $(ls -A "$data" | tr '\n' ' ')"
# A folder that is not the game's is left alone.
mkdir -p "$scratch/not-game" && echo keep >"$scratch/not-game/notes.txt"
if "$game" --reset-data --data-dir "$scratch/not-game" 2>/dev/null; then fail "--reset-data emptied a folder without a store"; fi
[ -f "$scratch/not-game/notes.txt" ] || fail "--reset-data removed a file of a folder without a store"
step "installed game: scripted game, assets, --print-data-dir, --reset-data: fine"

# 4b. The installed server, started with the unit's ExecStart and the installed settings file,
# on a free loopback port and a database in the scratch folder (instead of /var/lib).
conf=$root/etc/dorv-backend/dorv-backend.conf
mkdir -p "$scratch/state"
mapfile -d '' cmd < <(python3 - "$root/$unit" "$conf" "$root" "$scratch/state" <<'EOF'
import re, shlex, sys
unit, conf, root, state = sys.argv[1:]
env = {}
for line in open(conf):
    line = line.strip()
    if line and not line.startswith("#") and "=" in line:
        k, v = line.split("=", 1)
        env[k] = v
# The throwaway instance: any free loopback port, the database in the scratch folder.
env["DORV_LISTEN"] = "127.0.0.1:0"
env["DORV_DB"] = env["DORV_DB"].replace("/var/lib/dorv-backend", state)
env["DORV_REMOTE_CONFIG"] = root + env["DORV_REMOTE_CONFIG"]
exec_start = [l.split("=", 1)[1] for l in open(unit) if l.startswith("ExecStart=")][0]
args = []
for word in shlex.split(exec_start):
    m = re.fullmatch(r"\$\{(\w+)\}", word)
    if m:                       # ${NAME}: one argument, also when empty
        args.append(env.get(m.group(1), ""))
        continue
    m = re.fullmatch(r"\$(\w+)", word)
    if m:                       # $NAME: split at spaces, nothing when empty
        args.extend(env.get(m.group(1), "").split())
        continue
    args.append(word)
args[0] = root + args[0]
sys.stdout.write("\0".join(args) + "\0")
EOF
)
[ "${#cmd[@]}" -gt 4 ] || fail "cannot read the unit's ExecStart"
"${cmd[@]}" >"$scratch/server.out" 2>&1 &
server=$!
port=""
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$scratch/server.out")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$scratch/server.out"; fail "the installed server stopped at start"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$scratch/server.out"; fail "the installed server did not start listening"; }
url=http://127.0.0.1:$port
curl -fsS "$url/" | grep -qi "<html" || fail "GET / of the installed server"
values=$(curl -fsS -X POST -H 'Content-Type: application/json' -d '{}' "$url/v1/GetRemoteConfig")
python3 -c 'import json,sys; v=json.loads(sys.argv[1])["Values"]; assert v["max_cube_value"]=="6", v' "$values" ||
  fail "GetRemoteConfig of the installed server: $values"
account=$(curl -fsS -X POST -H 'Content-Type: application/json' -d '{"Name":"Ann Lee"}' "$url/v1/SocialCreateAccount")
python3 -c 'import json,sys; a=json.loads(sys.argv[1]); assert a["UserId"] and a["Name"]=="Ann Lee", a' "$account" ||
  fail "SocialCreateAccount of the installed server: $account"
kill -TERM "$server"
rc=0
wait "$server" || rc=$?
server=""
[ "$rc" = 0 ] || { cat "$scratch/server.out"; fail "the installed server exited with $rc on SIGTERM"; }
[ -s "$scratch/state/dorv-backend.db" ] || fail "no database in the state folder"
step "installed server on port $port: page, remote values, an account, clean stop on SIGTERM: fine"

# 5. Removed by the trap.
echo "test-packages: all checks passed"
