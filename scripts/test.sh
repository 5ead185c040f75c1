#!/usr/bin/env bash
# Checks that every include goes down the floors of src/; builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then runs the tests of threads and time again under
# ThreadSanitizer, and the tests that start the server and the outside MCP client against the sanitizer
# and the Release server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export TOLKA_NEEDS_NODE=1
# Each configuration builds only what its stage runs (the test binary builds the server it starts). The
# sanitizer builds keep line tables only (-g1): reports still name file and line, and compiles and links
# cost less than with full debug information. They are optimised lightly (-O1): at -O0 a look at a large
# sheet costs the server three times the processor time, and on a busy machine it outran the look's
# longest time; under ThreadSanitizer the heaviest tests cost minutes of processor time at -O0.
lines_only_o1="-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
# Each test's time limit, per sanitizer: some twenty times what its heaviest test costs in processor time
# there (17 s under the address sanitizer, 6 s under ThreadSanitizer, both at -O1; at -O0 a test cost
# ThreadSanitizer 121 s), so that a machine busy with other work as well still finishes every test inside
# it, and a test that hangs ends in minutes.
asan_limit=300
tsan_limit=150

"$root/scripts/check_floors.sh"

TOLKA_TARGETS="velmora-tolka tolka_tests" "$root/scripts/setup.sh" build-asan -DCMAKE_BUILD_TYPE=Debug "$lines_only_o1" \
  -DTOLKA_SANITIZE=address,undefined -DTOLKA_WERROR=ON -DTOLKA_TEST_TIMEOUT=$asan_limit
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

# Threads and time: the clock, dispatch, the line server's concurrency, and everything that meets the
# main run loop or a child's watcher (observers, waits, menus, looks, pictures, key chords, the watchers
# that keep the seller's window on top, the focus guard, the action frame, the simulated Mac).
TOLKA_TARGETS=tolka_tests "$root/scripts/setup.sh" build-tsan -DCMAKE_BUILD_TYPE=Debug "$lines_only_o1" \
  -DTOLKA_SANITIZE=thread -DTOLKA_BENCH=OFF -DTOLKA_WERROR=ON -DTOLKA_TEST_TIMEOUT=$tsan_limit
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -R '^(Clock|Dispatch|Connection|LineServer|Waits|Sim|Divergences|TreeWalk|Menus|MenuDesk|OpenedMenuDesk|MenuToolDesk|EachRequest/MenuDisconnects|Rows/RightClicks|Paths/Commands|PopUps/Ladder|ChoiceDesk|KeyDesk|BrowserKeys|ShortcutLookups|Keys|ShortcutMenus|Snapshots|Resolve|WindowPicture|KeyChords|InputEvents|Typing|SellerOnTop|MouseGestures|Guard|LaunchApp|Driver|Scenes/AgentCursorScenes|AgentCursor|Sheet|CalcTabs|Rows/CalcTabSwitch)'

# The plain Release build (-O3, where the compiler looks deepest) that scripts/run.sh starts, and the
# benchmarks, must build without a warning too.
TOLKA_TARGETS="velmora-tolka tolka_bench" "$root/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=Release -DTOLKA_WERROR=ON \
  -DTOLKA_TESTS=OFF -DTOLKA_BENCH=ON

# The server a user runs is the Release one, and it meets races the slower builds never lose: the tests
# that start a server run again from the sanitizer build, starting the Release server in its place.
TOLKA_BINARY="$root/build/velmora-tolka" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -R 'Binary\.'

# The outside client: the official MCP TypeScript SDK, versions pinned in its lockfile.
client="$root/tests/e2e/mcp-client"
(cd "$client" && npm ci --no-audit --no-fund --loglevel=error >&2)
for server in build-asan build; do
  TOLKA_BINARY="$root/$server/velmora-tolka" node "$client/client.mjs"
done
