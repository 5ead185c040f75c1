#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: [TOLKA_TARGETS="t1 t2"] [TOLKA_SERVER_ONLY=1] scripts/setup.sh BUILD_DIR [cmake options...] (all targets
# by default; TOLKA_SERVER_ONLY=1 installs only what the server's own build needs).
# Everything it prints goes to standard error.
set -euo pipefail
exec 1>&2

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift

needed=(g++ cmake ninja-build pkg-config nlohmann-json3-dev libicu-dev libpng-dev)
# The server alone needs no test libraries, nor the faster linker that the big test binary gains from.
[ "${TOLKA_SERVER_ONLY:-0}" = 1 ] || needed+=(mold libgtest-dev libbenchmark-dev)
missing=()
for pkg in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ "${TOLKA_NEEDS_NODE:-0}" = 1 ]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Where ccache is installed it keeps compiled objects between builds and checkouts (paths inside the
# checkout are taken relative to it, so a fresh clone elsewhere finds them); it is not installed for this.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/$build" -G Ninja "${launcher[@]}" "$@"
targets=()
for target in ${TOLKA_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$root/$build" "${targets[@]}"
