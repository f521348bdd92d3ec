#!/usr/bin/env bash
# The 32-bit driver boundary under the emulated 32-bit Wine: the cdecl
# stand-in (cdecl_driver.c) beside each program. The console probe, built
# from driver/veldran.h as any program is, makes its calls with every
# argument as sent and its stack as cdecl requires; a caller that declares
# the functions stdcall (stdcall_caller.c) is caught at its second call.
#   cdecl_boundary.sh CDECL_DRIVER_DIR PROBE.exe STDCALL_CALLER.exe
# Runs with the environment scripts/windows sets up (WINEPREFIX, COS_WINE).
set -euo pipefail
driver=$1 probe=$2 stdcall=$3
wine=${COS_WINE:?the 32-bit Wine loader}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$driver/VELDRAN.dll" "$work/VELDRAN.dll"
cp "$probe" "$work/probe.exe"
cp "$stdcall" "$work/stdcall.exe"

run() { # EXE: its exit code; the stand-in's log in $work/calls
  rm -f "$work/calls"
  local status=0
  TEST_DRIVER_LOG="Z:$work/calls" timeout 120 "$wine" "$work/$1" >"$work/out" 2>&1 </dev/null || status=$?
  echo "$status"
}

status=$(run probe.exe)
[ "$status" -eq 0 ] || fail "the probe ended with $status: $(cat "$work/calls" "$work/out")"
expected="GetNumCards
QueryCardInfo 0
QueryCardInfo 1
QueryCardInfo 2
SetCOSScheme 0 268697857
AbortRequest 0"
calls=$(tr -d '\r' <"$work/calls" | sed 's/ thread [0-9]*$//')
[ "$calls" = "$expected" ] || fail "the probe's calls as the stand-in received them: $calls"
echo "cdecl: the probe's calls, each argument as sent, its stack as cdecl requires"

status=$(run stdcall.exe)
if [ "$status" -ne 70 ] || ! grep -q '^cdecl fault: QueryCardInfo: the caller.s stack pointer moved' "$work/calls"; then
  fail "the stdcall caller was not caught (exit $status): $(cat "$work/calls")"
fi
echo "cdecl: a stdcall caller caught at its second QueryCardInfo"
echo "1 passed, 0 failed"
