#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
# Does nothing slow when everything is already present.
set -euo pipefail

PACKAGES=(
  qt6-base-dev qt6-webengine-dev
  libcurl4-openssl-dev libbz2-dev libssl-dev
  libcpp-httplib-dev
  googletest libgmock-dev libbenchmark-dev
  cmake ninja-build pkg-config g++
  bzip2 curl coreutils
  clang libclang-rt-14-dev
  xvfb xauth
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -q >/dev/null; then
  echo "setup: apt-get update failed; cannot install: ${missing[*]}" >&2
  exit 1
fi
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "setup: could not install the packages: ${missing[*]}" >&2
  exit 1
fi
