#!/usr/bin/env bash
# Installs with apt-get whatever Pelqor needs to build, test and run that is not yet here.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev
  clang libclang-rt-dev
  qt6-base-dev libpulse-dev libebur128-dev
  pulseaudio pulseaudio-utils python3 xvfb xauth sox imagemagick fonts-dejavu-core
  fonts-urw-base35 fonts-liberation x11-utils
  dpkg-dev file lintian appstream desktop-file-utils librsvg2-bin man-db
  strace e2fsprogs
  slurm-wlm munge iproute2
  at-spi2-core python3-pyatspi dbus-bin xdotool
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 zip nsis
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
  # The 32-bit Wine that runs the 32-bit Windows build comes from Debian's i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
