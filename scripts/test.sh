#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs them all through CTest.
# The rendering tests run under Xvfb; the others need no display. The server tests run against
# a throwaway PostgreSQL cluster on a free loopback port, removed afterwards (also on failure).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON
cmake --build build-test
# Run as root, the cluster runs as the "postgres" user, who may not be able to reach a folder
# inside the checkout (a clone under a private temporary folder, say): it lives in a fresh
# folder of its own under /tmp then.
# A streaming replica of it beside it, for the read-replica tests.
if [ "$(id -u)" -eq 0 ]; then
  pgdir=$(mktemp -d /tmp/dorv-test-pg.XXXXXX)
else
  pgdir="$PWD/build-test/pg"
fi
root=$PWD
trap '"$root/scripts/pg-cluster.sh" stop "$pgdir.replica"; "$root/scripts/pg-cluster.sh" stop "$pgdir"' EXIT
DORV_TEST_PG=$(scripts/pg-cluster.sh start "$pgdir")
DORV_TEST_PG_REPLICA=$(scripts/pg-cluster.sh replica "$pgdir.replica" "$pgdir")
export DORV_TEST_PG DORV_TEST_PG_REPLICA
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)"
"$root/scripts/test-packages.sh"  # the Debian packages and the README's examples, from a clean clone
