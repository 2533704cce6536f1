#!/usr/bin/env bash
# Installs everything needed to build, test, fuzz and benchmark Veltrix on Debian 12.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang libclang-rt-14-dev
  libsodium-dev libargon2-dev libssl-dev libcurl4-openssl-dev libzstd-dev
  nlohmann-json3-dev libqrcodegencpp-dev libhowardhinnant-date-dev tzdata
  libgtest-dev libgmock-dev libbenchmark-dev
  tar zstd age time bc
  zbar-tools
  libimgui-dev libglfw3-dev libfreetype-dev libfontconfig-dev libstb-dev libgl-dev libx11-dev
  xvfb xauth xdotool x11-utils zenity desktop-file-utils shared-mime-info
  fonts-dejavu-core fonts-lohit-deva fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
