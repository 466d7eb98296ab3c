#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# Idempotent: packages already present are left alone, and nothing is fetched
# when all of them are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  qt6-base-dev qt6-translations-l10n
  libcurl4-openssl-dev libre2-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-liberation2 fonts-dejavu-core
  libcsv-dev
  libcli11-dev nlohmann-json3-dev
  libgraphviz-dev libexpat1-dev graphviz qt6-svg-dev poppler-utils chromium
  libsqlite3-dev
  dpkg-dev debhelper devscripts scdoc appstream librsvg2-bin desktop-file-utils lintian man-db file
  iproute2 x11-utils libqt6svg6
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
