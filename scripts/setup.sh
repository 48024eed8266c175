#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks and the
# main command need. Does nothing slow when everything is already present.
set -euo pipefail

PACKAGES=(
  qt6-base-dev qt6-webengine-dev
  libcurl4-openssl-dev libbz2-dev libssl-dev
  libcpp-httplib-dev
  googletest libgmock-dev libbenchmark-dev
  cmake ninja-build pkg-config g++
  bzip2 lbzip2 curl coreutils
  xvfb xauth imagemagick
  fonts-liberation
  clang libclang-rt-14-dev
)
# The web server of the end-to-end test and of the main command: nginx-light
# where the distribution has it, else nginx; either one will do when present.
NGINX_PACKAGES=(nginx-light nginx)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

has_candidate() {
  apt-cache policy "$1" 2>/dev/null | grep -q "Candidate: [^(]"
}

missing=()
for pkg in "${PACKAGES[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
need_nginx=1
for pkg in "${NGINX_PACKAGES[@]}" nginx-core nginx-full; do
  if installed "$pkg"; then need_nginx=0; fi
done

if [ ${#missing[@]} -eq 0 ] && [ $need_nginx -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -q >/dev/null; then
  echo "setup: apt-get update failed; cannot install: ${missing[*]} ${NGINX_PACKAGES[*]}" >&2
  exit 1
fi
if [ $need_nginx -eq 1 ]; then
  for pkg in "${NGINX_PACKAGES[@]}"; do
    if has_candidate "$pkg"; then
      missing+=("$pkg")
      need_nginx=0
      break
    fi
  done
  # The tests that need nginx are skipped on such a machine.
  if [ $need_nginx -eq 1 ]; then echo "setup: no nginx package is available here" >&2; fi
fi
[ ${#missing[@]} -gt 0 ] || exit 0
echo "setup: installing ${missing[*]}"
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "setup: could not install the packages: ${missing[*]}" >&2
  exit 1
fi
