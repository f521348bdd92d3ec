#!/usr/bin/env bash
# The watch goes on while Windows runs one of its own modal loops: the move
# loop of a caption held down, and the system menu. Wine runs these loops as
# Windows does when it draws the window frames itself (its X11 driver's
# Managed and Decorated off), which this test sets in the prefix for its run.
# A stand-in VELDRAN.dll beside the program offers an event every 5 ms and logs
# when each wait began; no gap between two waits may exceed 100 ms while the
# caption is held for 3 s, nor while the system menu is open for 3 s.
#   modal_loops.sh COS_TESTER_EXE LOGGING_DRIVER_DIR
# Runs with the environment scripts/windows sets up (WINEPREFIX, WINEPATH), in
# an X session (tests/gui/xsession).
set -euo pipefail
exe=$1 driver=$2
wine=${COS_WINE:-/usr/lib/wine/wine64}
# COS_MODAL_GAP_LIMIT_MS widens the bound where code runs several times
# slower (the emulated 32-bit Wine); the stall this catches lasts seconds.
limit_ms=${COS_MODAL_GAP_LIMIT_MS:-100}
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
x11='HKCU\Software\Wine\X11 Driver'
cleanup() {
  kill "${pid:-}" 2>/dev/null || true
  "$wine" reg delete "$x11" /v Managed /f >/dev/null 2>&1 || true
  "$wine" reg delete "$x11" /v Decorated /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$exe" "$work/cos-tester.exe"
cp "$driver/VELDRAN.dll" "$work/VELDRAN.dll"
log=$work/calls
times=$work/times
source "$(dirname "$0")/wine_program.sh"
"$wine" reg add "$x11" /v Managed /d N /f >/dev/null 2>&1
"$wine" reg add "$x11" /v Decorated /d N /f >/dev/null 2>&1

# The largest gap, in ms, between the waits logged after line FROM of the
# times, the one before them included, and how many there were.
largest_gap() { # FROM
  awk -v from="$1" '
    NR >= from { if (NR > from && $1 - last > gap) gap = $1 - last; last = $1; n++ }
    END { printf "%.0f %d\n", gap, n - 1 }' "$times"
}

# hold WHAT COMMAND...: runs COMMAND (which holds the loop open for 3 s) and
# checks the waits during it.
hold() {
  local what=$1 from gap count
  shift
  from=$(wc -l <"$times")
  "$@"
  sleep 0.3 # the first wait after the loop has ended, when it stalled
  read -r gap count < <(largest_gap "$from")
  echo "$what for 3 s: $count waits of the driver, the largest gap between two $gap ms"
  if [ "$count" -lt 100 ] || [ "$gap" -gt "$limit_ms" ]; then
    echo "FAIL: $what: the watch stalled (at most $limit_ms ms between two waits)" >&2
    failed=$((failed + 1))
  fi
}
failed=0
hold_caption() {
  local x=$((border + 128)) y=$((client_top / 2))
  xdotool mousemove --window "$window" "$x" "$y" mousedown 1
  sleep 0.2
  xdotool mousemove --window "$window" $((x + 8)) $((y + 4))
  sleep 2.8
  xdotool mouseup 1
}
# The system menu, a window of its own, opened with Alt+Space; the key goes to
# the window that has the focus, and Wine gives an undecorated window the
# focus when it is clicked: the caption's icon is the fallback, the same
# menu opened by the mouse.
hold_system_menu() {
  local before
  before=$(xdotool search --onlyvisible --name '' | wc -l)
  menu_open() { [ "$(xdotool search --onlyvisible --name '' | wc -l)" -gt "$before" ]; }
  xdotool key --clearmodifiers alt+space
  sleep 0.5
  if ! menu_open; then
    xdotool mousemove --window "$window" $((border + 8)) $((client_top / 2)) click 1
    wait_until 5 "the system menu" menu_open
  fi
  sleep 3
  xdotool key Escape
  sleep 0.3
  # a click outside the menu ends it too: on the readout lines, which take none
  menu_open && xdotool mousemove --window "$window" $((border + 200)) $((client_top + 190)) click 1
  wait_until 5 "the system menu to close" eval '! menu_open'
}

start "$work/cos-tester.exe" TEST_DRIVER_PACE_MS=5 TEST_DRIVER_TIMES="Z:$times"
[ "$client_top" -gt "$border" ] || fail "no frame drawn by Wine (X window ${border}px wider than the client area)"
press Go
wait_until 20 "the paced events" at_least '^COSWaitForIRQ 0 1 thread' 50
hold "caption held" hold_caption
hold "system menu open" hold_system_menu
press Stop
wait_until 20 "Stop's abort" at_least '^AbortRequest 0 thread' 1
[ "$failed" -eq 0 ] || exit 1
echo "1 passed, 0 failed"
