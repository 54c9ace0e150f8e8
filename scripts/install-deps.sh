#!/usr/bin/env bash
# Installs the Debian packages Dorv Lane needs to build, run and test. Safe to run again:
# packages already present are left alone.
set -euo pipefail
PKGS=(build-essential cmake pkg-config ninja-build
      libbullet-dev libsqlite3-dev nlohmann-json3-dev libglm-dev
      libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libepoxy-dev libcairo2-dev libpng-dev
      libcli11-dev fonts-dejavu-core fonts-comfortaa libgtest-dev libgmock-dev libbenchmark-dev
      libcpp-httplib-dev libboost1.81-dev libssl-dev libpq-dev postgresql chromium zlib1g-dev
      xvfb xauth libgl1-mesa-dri
      dpkg-dev file lintian desktop-file-utils appstream help2man systemd)
# Players' names in Chinese, Japanese and Korean: the game falls back to Noto Sans CJK for them.
PKGS+=(fonts-noto-cjk)
# Emoji in players' names: Noto Color Emoji draws them in colour; Symbola, a monochrome face
# with emoji and Latin letters, where the colour face is missing.
PKGS+=(fonts-noto-color-emoji fonts-symbola)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
