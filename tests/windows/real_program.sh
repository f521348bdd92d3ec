#!/usr/bin/env bash
# The Windows program under Wine, in an X session (tests/gui/xsession), with a
# stand-in VELDRAN.dll beside it that logs every call with its thread: Go,
# the stand-in's events, Stop and a close from the window manager; then the
# end of a Windows session. Checks the calls, their threads and how fast the
# process ends.
#   real_program.sh COS_TESTER_EXE LOGGING_DRIVER_DIR [SCREENSHOT.png]
# Runs with the environment scripts/windows sets up (WINEPREFIX, WINEPATH).
# LOGGING_DRIVER_DIR "-": the program runs where it is, and the stand-in is
# where Windows finds it (an installed program, the driver in the system
# folder).
set -euo pipefail
exe=$1 driver=$2 screenshot=${3:-}
wine=${COS_WINE:-/usr/lib/wine/wine64}
fail() { echo "FAIL: $*" >&2; [ -f "${log:-}" ] && cat "$log" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
if [ "$driver" != - ]; then
  # The built program with the stand-in beside it.
  cp "$exe" "$work/cos-tester.exe"
  cp "$driver/VELDRAN.dll" "$work/VELDRAN.dll"
  exe=$work/cos-tester.exe
fi
log=$work/calls

source "$(dirname "$0")/wine_program.sh"

# Go, the events, Stop, close.
start "$exe"
[ "$(logged '^GetNumCards thread')" -eq 1 ] || fail "GetNumCards not called once"
main=$(sed -n 's/^GetNumCards thread //p' "$log")
for card in 0 1 2; do
  at_least "^QueryCardInfo $card thread $main\$" 1 || fail "card $card not queried on the main thread"
done
press Go
wait_until 20 "the stand-in's events" at_least '^COSWaitForIRQ 0 1 thread' 6
grep -q "^SetCOSScheme 0 268697857 thread $main\$" "$log" || fail "no TAVO scheme on the main thread"
workers=$(sed -n 's/^COSWaitForIRQ 0 1 thread //p' "$log" | sort -u)
[ "$(wc -l <<<"$workers")" -eq 1 ] || fail "the waits came from several threads: $workers"
[ "$workers" != "$main" ] || fail "the waits ran on the main thread"
if [ -n "$screenshot" ]; then
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 60))+$((X - 20))+$((Y - 40))" "$screenshot"
fi
press Stop
# Aborts are made on a thread of their own, which the main thread never
# waits for beyond its bound: neither the main thread nor the watcher's.
wait_until 20 "Stop's abort" at_least '^AbortRequest 0 thread' 1
aborter=$(sed -n 's/^AbortRequest 0 thread //p' "$log" | head -n 1)
[ "$aborter" != "$main" ] && [ "$aborter" != "$workers" ] \
  || fail "Stop's abort ran on the main thread or the watcher's"
sleep 0.5
press Go # and the next watch starts on a new thread
wait_until 20 "the second watch" at_least '^COSWaitForIRQ 0 1 thread' 8
wmctrl -c MainForm
seconds=$(ended_within 5)
# The calls after the close but for a wait the watcher began as the close came
# (seen under the emulated 32-bit Wine, whose pace widens that moment): the
# process ends all the same, a wait pending or not.
aborts=$(grep -v '^COSWaitForIRQ ' "$log" | tail -n 3 | cut -d ' ' -f 1,2)
late=$(awk '/^AbortRequest 2 /{ seen = 1; next } seen && /^COSWaitForIRQ /{ n++ } END { print n + 0 }' "$log")
[ "$late" -eq 0 ] || echo "a wait began as the close came: $late after the last abort"
[ "$aborts" = "$(printf 'AbortRequest %s\n' 0 1 2)" ] \
  || fail "the close did not abort every listed card, in order"
echo "exit after close under Wine: $(printf '%.0f' "$(echo "$seconds * 1000" | bc)") ms"
(( $(echo "$seconds < 1" | bc) )) || fail "the process took $seconds s to end after the close"

# The end of the Windows session: the program agrees and makes no driver call.
start "$exe"
press Go
wait_until 20 "the stand-in's events" at_least '^COSWaitForIRQ 0 1 thread' 2
before=$(logged '^AbortRequest')
"$wine" wineboot --end-session >/dev/null 2>&1 || true
seconds=$(ended_within 10)
[ "$(logged '^AbortRequest')" -eq "$before" ] || fail "driver calls at the end of the session"
echo "exit at the end of the session under Wine: $(printf '%.0f' "$(echo "$seconds * 1000" | bc)") ms"
echo "1 passed, 0 failed"
