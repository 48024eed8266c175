#!/usr/bin/env bash
# scripts/setup.sh on a simulated new machine: dpkg-query finds no package,
# apt-get only records what it is asked, apt-cache is the real one. Every
# package that the build, the tests, the benchmarks and ./run.sh need must be
# asked for, nginx included; a program still missing after the set-up fails
# it with a message that names the program.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd -P)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# ---- the stand-ins of a new machine ----
FAKE="$WORK/fake"
mkdir -p "$FAKE"
cat >"$FAKE/dpkg-query" <<'STUB'
#!/bin/sh
echo "dpkg-query: no packages found matching $*" >&2
exit 1
STUB
cat >"$FAKE/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$WORK/asked"
exit 0
STUB
cat >"$FAKE/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod 755 "$FAKE"/*

# ---- a new machine: everything is asked for ----
: >"$WORK/asked"
if ! PATH="$FAKE:$PATH" bash "$ROOT/scripts/setup.sh" >"$WORK/out" 2>"$WORK/err"; then
  fail "the set-up failed on a new machine: $(cat "$WORK/err")"
fi
grep -q -x -e 'update -q' "$WORK/asked" || fail "apt-get update was not run first"
install_line="$(grep -e '^install ' "$WORK/asked" || true)"
[ -n "$install_line" ] || fail "nothing was installed: $(cat "$WORK/asked")"
asked=" $install_line "
# What needs each package: the build (Qt with WebEngine, curl, bzip2,
# OpenSSL, the tests' HTTP server, GoogleTest and Benchmark, CMake and Ninja),
# the benchmarks' anchors (bzip2, lbzip2, curl, md5sum), the window tests and
# ./run.sh (Xvfb, xauth, ImageMagick's import, Liberation Sans), the fuzz step
# (clang with its runtime).
for pkg in qt6-base-dev qt6-webengine-dev libcurl4-openssl-dev libbz2-dev libssl-dev libcpp-httplib-dev \
  googletest libgmock-dev libbenchmark-dev cmake ninja-build pkg-config g++ bzip2 lbzip2 curl coreutils \
  xvfb xauth imagemagick fonts-liberation clang libclang-rt-14-dev; do
  [[ "$asked" == *" $pkg "* ]] || fail "package $pkg was not asked for"
done
[[ "$asked" == *" nginx-light "* || "$asked" == *" nginx "* ]] || fail "no nginx package was asked for: $install_line"

# ---- a program missing after the set-up ----
# A PATH that holds the stand-ins and every other program of this machine
# but Xvfb. The stand-ins come first and the links never replace them: a copy
# onto a link would write through it into the machine's own program.
BIN="$WORK/bin"
mkdir -p "$BIN"
cp "$FAKE"/* "$BIN/"
for program in /usr/bin/*; do
  name="${program##*/}"
  [ "$name" = Xvfb ] || [ -e "$BIN/$name" ] || ln -s "$program" "$BIN/$name"
done
if PATH="$BIN" bash "$ROOT/scripts/setup.sh" >"$WORK/out" 2>"$WORK/err"; then
  fail "the set-up passed although Xvfb is missing"
fi
grep -q -e 'missing.*Xvfb' "$WORK/err" || fail "the failure does not name Xvfb: $(cat "$WORK/err")"

if [ $failures -eq 0 ]; then echo "setup_test: passed"; exit 0; fi
exit 1
