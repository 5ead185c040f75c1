#!/usr/bin/env bash
# Runs scripts/check_floors.sh on a tree of two files per row: one on a floor including the other.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_floors.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0
while read -r file included expected; do
  rm -rf "$tree/src"
  mkdir -p "$tree/src/$(dirname "$file")" "$tree/src/$(dirname "$included")"
  : >"$tree/src/$included"
  printf '#include "%s"\n' "$included" >"$tree/src/$file"
  verdict=allowed
  "$check" "$tree" 2>/dev/null || verdict=refused
  if [ "$verdict" != "$expected" ]; then
    echo "floors: $file including $included was $verdict, not $expected" >&2
    failed=1
  fi
done <<'ROWS'
server/line_server.cpp        actions/driver.h            refused
server/line_server.cpp        base/tool_runner.h          allowed
main.cpp                      actions/driver.h            allowed
actions/driver.cpp            server/catalogue.h          allowed
actions/driver_calc_tabs.cpp  calc/sheet_reader.h         allowed
calc/sheet_reader.cpp         input/typing.h              refused
accessibility/menus.cpp       calc/calc_window.h          refused
accessibility/ax_calls.cpp    input/guard/focus_guard.h   allowed
accessibility/menus.cpp       input/guard/focus_guard.h   refused
platform/ax.cpp               base/json.h                 refused
platform/sim/world.cpp        platform/ax.h               allowed
platform/sim/world.cpp        base/json.h                 refused
actions/driver.cpp            platform/sim/world.h        refused
main.cpp                      platform/sim/demo_desktop.h allowed
tools/extra.cpp               platform/ax.h               refused
ROWS
exit $failed
