#!/usr/bin/env bash
# Checks that every include in src/ goes down the floors, never up. Floors, lowest first; a file may
# include its own floor and the floors below it:
#   1 platform       src/platform: the seam to macOS and its Linux-native pieces
#   2 base           src/base: errors, shared messages, JSON, the connection, tool results, the tool runner
#   3 cursor         src/cursor: the agent cursor
#   4 accessibility  src/accessibility (with snapshots/); a look reaches the sheet reader through the
#                    sheet lister installed at start-up
#   5 calc           src/calc: sheet addresses, Calc's windows, the sheet reader
#   6 input          src/input (with guard/)
#   7 server         src/server: the catalogue and the line server, which runs calls on a tool runner
#   8 actions        src/actions: the Driver (the tool runner), the action frame, the tools
#   9 main           src/main.cpp: composes the line server and the Driver on the demo desktop
# The simulated Mac (src/platform/sim) sits behind the seam: it includes only the seam and itself, and
# only it and main include it.
# One edge goes up, on purpose: the guarded accessibility writes and actions (ax_calls.cpp) run through
# the focus guard, which itself reads and waits through the accessibility calls.
# Usage: scripts/check_floors.sh [ROOT] (the tree whose src/ it checks; this checkout by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

find src -name '*.h' -o -name '*.cpp' | sort | xargs awk -v allowedUp='src/accessibility/ax_calls.cpp input/guard/focus_guard.h' '
  # The floor of a path under src/ (a file, or an include as written), or "" when it has none.
  function floor(path) {
    sub(/^src\//, "", path)
    if (path ~ /^platform\/sim\//) return "sim"
    if (path ~ /^platform\//) return 1
    if (path ~ /^base\//) return 2
    if (path ~ /^cursor\//) return 3
    if (path ~ /^accessibility\//) return 4
    if (path ~ /^calc\//) return 5
    if (path ~ /^input\//) return 6
    if (path ~ /^server\//) return 7
    if (path ~ /^actions\//) return 8
    if (path == "main.cpp") return 9
    return ""
  }
  function complain(text) { print "floors: " text > "/dev/stderr"; failed = 1 }
  FNR == 1 {
    from = floor(FILENAME)
    if (from == "") complain(FILENAME " is on no floor; add its folder to scripts/check_floors.sh")
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    included = $0
    sub(/^[^"]*"/, "", included)
    sub(/".*/, "", included)
    to = floor(included)
    if (to == "") complain(FILENAME " includes \"" included "\", which is on no floor")
    else if (from == "sim") { if (to != "sim" && to != 1) complain(FILENAME " includes \"" included "\" from behind the seam") }
    else if (to == "sim") { if (from != 9) complain(FILENAME " includes \"" included "\" of the simulated Mac") }
    else if (from != "" && to + 0 > from + 0 && FILENAME " " included != allowedUp)
      complain(FILENAME " includes \"" included "\" from a floor above its own")
  }
  END {
    if (!failed) print "floors: every include goes down" > "/dev/stderr"
    exit failed
  }
'
