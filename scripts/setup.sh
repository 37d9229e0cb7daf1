#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the program need.
# Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsqlitecpp-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev zlib1g-dev
  libglm-dev libstb-dev
  libxi-dev
  libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
  libx11-dev libxtst-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libtbb-dev libgtk-3-dev
  xvfb xauth x11-utils x11-apps xscreensaver xscreensaver-data xclip
  python3 locales
)
# The libFuzzer build (-DZELTO_BUILD_FUZZ=ON) needs clang: bash scripts/setup.sh --fuzz
if [ "${1:-}" = "--fuzz" ]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma-decimal locale, so tests can show that number reading ignores it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if [ -f /etc/locale.gen ]; then
    $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
  fi
fi
