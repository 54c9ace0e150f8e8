#!/usr/bin/env bash
# Makes the Debian packages of the game and the server:
#   scripts/package.sh            -> build-package/dorv-lane_VERSION_ARCH.deb
#                                    build-package/dorv-backend_VERSION_ARCH.deb
# Installs what is missing, builds in Release in build-package/ (with Debian's hardening flags,
# no tests, no benchmarks) and runs CPack's DEB generator. Prints the paths of the packages.
# Install them with: sudo apt install ./build-package/dorv-lane_*.deb ./build-package/dorv-backend_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
out=${DORV_PACKAGE_DIR:-build-package}
# Debian's build flags: fortified string functions, stack protector, read-only relocations.
cflags="-ffile-prefix-map=$PWD=. -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"
ldflags="-Wl,-z,relro -Wl,-z,now"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORV_PACKAGING=ON \
  -DDORV_TESTS=OFF -DDORV_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$out" -j "${DORV_JOBS:-$(nproc)}" >&2
rm -f "$out"/*.deb
(cd "$out" && cpack -G DEB >&2)
ls "$PWD/$out"/*.deb
