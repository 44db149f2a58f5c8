#!/usr/bin/env bash
# Installs the Debian packages the project needs, when missing. Needs root
# (or sudo) to install; without either it only reports what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev qt6-multimedia-dev
  qt6-connectivity-dev qt6-tools-dev-tools libqt6opengl6-dev libgl-dev qt6-translations-l10n
  libsqlite3-dev libssl-dev libhttp-parser-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libqrencode-dev libxlsxwriter-dev libminizip-dev libzxing-dev
  xvfb xauth poppler-utils xdotool imagemagick x11-apps
  fonts-noto-core fonts-lato fonts-liberation2 fonts-material-design-icons-iconfont
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
  qt6-httpserver-dev qt6-websockets-dev iputils-ping zlib1g-dev
  nodejs npm python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  # Some builds of nodejs carry npm themselves (and conflict with Debian's).
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Missing packages and not root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
