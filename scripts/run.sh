#!/usr/bin/env bash
# Builds the server if needed and starts it on the built-in demo desktop. Standard output carries
# protocol lines only: everything the set-up prints goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
TOLKA_SERVER_ONLY=1 TOLKA_TARGETS=velmora-tolka "$root/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=Release \
  -DTOLKA_WERROR=ON -DTOLKA_TESTS=OFF -DTOLKA_BENCH=OFF >&2
exec "$root/build/velmora-tolka"
