#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks and the
# main command need, then checks that the programs they run are there. Does
# nothing slow when everything is already present. Exit status non-zero, with
# the reason, when a package cannot be installed or a program is still missing.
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
# where the distribution has it, else nginx; any of them will do when present.
NGINX_PACKAGES=(nginx-light nginx)
NGINX_INSTALLED=(nginx-light nginx nginx-core nginx-full)
# The programs that the tests, the fuzz step and the main command start.
PROGRAMS=(cmake ninja g++ clang++ nginx Xvfb xauth import bzip2 lbzip2 curl md5sum)

# Each query's output is taken whole before it is looked at: a reader that
# stops early (grep -q) would kill the writer with SIGPIPE, which pipefail
# turns into a failure.
installed() {
  local status
  status="$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" || return 1
  [[ "$status" == *"install ok installed"* ]]
}

has_candidate() {
  local policy
  policy="$(apt-cache policy "$1" 2>/dev/null)" || return 1
  [[ "$policy" =~ Candidate:\ [^\(] ]]
}

# Finds a program on PATH or in the system folders that a root's PATH has.
have_program() {
  PATH="$PATH:/usr/sbin:/sbin" command -v "$1" >/dev/null 2>&1
}

check_programs() {
  local absent=()
  for program in "${PROGRAMS[@]}"; do
    have_program "$program" || absent+=("$program")
  done
  if [ ${#absent[@]} -gt 0 ]; then
    echo "setup: these programs are missing after the set-up: ${absent[*]}" >&2
    exit 1
  fi
}

missing=()
for pkg in "${PACKAGES[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
need_nginx=1
for pkg in "${NGINX_INSTALLED[@]}"; do
  if installed "$pkg"; then need_nginx=0; fi
done

if [ ${#missing[@]} -eq 0 ] && [ $need_nginx -eq 0 ]; then
  check_programs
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
  if [ $need_nginx -eq 1 ]; then
    echo "setup: no nginx package can be installed here (${NGINX_PACKAGES[*]})" >&2
    exit 1
  fi
fi
echo "setup: installing ${missing[*]}"
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "setup: could not install the packages: ${missing[*]}" >&2
  exit 1
fi
check_programs
