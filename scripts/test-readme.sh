#!/usr/bin/env bash
# Runs the README's shell examples as a new user would, in a checkout (a clean clone: see
# scripts/test-packages.sh):   scripts/test-readme.sh CHECKOUT
# Every indented code block whose lines are commands runs in order, from CHECKOUT, each line
# (with its continuation lines) on its own, under one Xvfb display, with HOME in a scratch
# folder (so ~/.local/share is a fresh player's) and /tmp/ in the commands pointing into that
# scratch folder (so two runs never meet). A command must exit 0, except:
#   - an interactive one (a windowed game without --seconds, a server until Ctrl+C) must be
#     still running after a while (the game 15 s, unless it ended with status 0 before; the
#     server until it listens), then is stopped;
#   - the ones listed in SKIP below, each with its reason, are not run.
# Before the first block the game is built once (`./scripts/run.sh --version`, which the
# first block's `./scripts/run.sh` would do) so that the interactive game's 15 s are play.
set -euo pipefail
checkout=$(cd "${1:?usage: scripts/test-readme.sh CHECKOUT}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$checkout"
fi
exec python3 - "$checkout" <<'EOF'
import os, re, shutil, signal, socket, subprocess, sys, tempfile, time

checkout = sys.argv[1]
# Commands not run here, and why (a regular expression on the command, and the reason).
SKIP = [
    (r"^\./scripts/test\.sh", "the test command itself, which runs this"),
    (r"^\./scripts/backend\.sh postgres", "its own PostgreSQL cluster; the server tests run PostgreSQL (scripts/test.sh)"),
    (r"^scripts/backend-load\.sh", "a load measurement of minutes, run by hand"),
    (r"pg-cluster\.sh replica .*dorv-backend/pg|:R?PORT/|--db \.\.\.",
     "needs the cluster that ./scripts/backend.sh postgres starts (skipped above) and its ports; the server tests run the same against a throwaway primary and replica"),
    (r"^scripts/play-test\.sh", "a batch of many played games, run by hand; its own tests play a short one"),
    (r"--(record|replay|verify) ", "works on a record of a game you played (my-game.dlr, your score): the record tests check these"),
    (r"^sudo |^systemctl |^journalctl ", "changes this machine's packages or services; scripts/test-packages.sh checks the same on a throwaway root"),
    (r"^dorv-lane ", "the installed game; scripts/test-packages.sh runs it from a throwaway root"),
]
COMMAND = re.compile(r"^(\./)?(scripts/|build/|xvfb-run |mkdir |cp |python3 |grep |sed |sudo |systemctl |journalctl |dorv-lane )")

def blocks(text):
    """The indented code blocks of the README whose first command line looks like a command."""
    out, cur, prev_blank = [], None, True
    for line in text.split("\n"):
        if line.startswith("    ") and (cur is not None or prev_blank):
            if cur is None:
                cur = []
            cur.append(line[4:])
        elif line.strip() == "" and cur is not None:
            cur.append("")
        else:
            if cur is not None:
                out.append(cur)
            cur = None
        prev_blank = line.strip() == ""
    if cur is not None:
        out.append(cur)
    result = []
    for b in out:
        first = next((l for l in b if l.strip() and not l.lstrip().startswith("#")), "")
        if COMMAND.match(first):
            result.append(b)
    return result

def commands(block):
    cmds, cur = [], ""
    for line in block:
        if not cur and (not line.strip() or line.lstrip().startswith("#")):
            continue
        cur += line
        if cur.endswith("\\"):
            cur = cur[:-1] + " "
            continue
        cmds.append(cur.strip())
        cur = ""
    return cmds

def interactive(cmd):
    if re.match(r"^\./scripts/backend\.sh", cmd):
        return True
    game = re.search(r"(scripts/run\.sh|build/dorv-lane)", cmd)
    quick = re.search(r"--(headless|seconds|bench-frames|version|help|print-data-dir|reset-data)\b", cmd)
    return bool(game) and not quick

def port_free(port):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()

scratch = tempfile.mkdtemp(prefix="dorv-test-readme.")
env = dict(os.environ)
env["HOME"] = os.path.join(scratch, "home")
for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DORV_BACKEND_DIR", "EDITOR"):
    env.pop(k, None)
os.makedirs(env["HOME"])
os.makedirs(os.path.join(scratch, "tmp"))
failed, ran, skipped = [], 0, 0

def run(cmd, shown):
    global ran
    ran += 1
    print("test-readme: $ " + shown, flush=True)
    log = open(os.path.join(scratch, "out.txt"), "w+")
    p = subprocess.Popen(["bash", "-c", "set -o pipefail; " + cmd], cwd=checkout, env=env, stdout=log,
                         stderr=subprocess.STDOUT, start_new_session=True)
    ok, why = True, ""
    if interactive(cmd):
        server = "backend.sh" in cmd
        deadline = time.time() + (900 if server else 15)
        while time.time() < deadline and p.poll() is None:
            if server:
                log.seek(0)
                if re.search(r"^listening \d+$", log.read(), re.M):
                    time.sleep(1)
                    break
            time.sleep(0.2)
        if p.poll() is not None and (server or p.returncode != 0):
            ok, why = False, "stopped by itself (status %d) instead of running on" % p.returncode
        elif server:
            log.seek(0)
            if not re.search(r"^listening \d+$", log.read(), re.M):
                ok, why = False, "did not listen within 15 minutes"
        os.killpg(p.pid, signal.SIGTERM) if p.poll() is None else None
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    else:
        try:
            p.wait(3600)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
        if p.returncode != 0:
            ok, why = False, "exit status %d" % p.returncode
    if not ok:
        log.seek(0)
        tail = log.read().splitlines()[-25:]
        print("test-readme: FAILED (%s): %s\n  %s" % (why, shown, "\n  ".join(tail)), flush=True)
        failed.append(shown)
    log.close()

readme = open(os.path.join(checkout, "README.md")).read()
run("./scripts/run.sh --version", "./scripts/run.sh --version   (builds the game once)")
for block in blocks(readme):
    for cmd in commands(block):
        reason = next((r for pat, r in SKIP if re.search(pat, cmd)), None)
        if reason is None and re.match(r"^\./scripts/backend\.sh", cmd) and not port_free(8080):
            reason = "port 8080 is in use on this machine"
        if reason:
            skipped += 1
            print("test-readme: skipped (%s): %s" % (reason, cmd), flush=True)
            continue
        run(cmd.replace("/tmp/", scratch + "/tmp/"), cmd)

shutil.rmtree(scratch, ignore_errors=True)
print("test-readme: %d commands ran, %d of them failed; %d skipped" % (ran, len(failed), skipped))
sys.exit(1 if failed else 0)
EOF
