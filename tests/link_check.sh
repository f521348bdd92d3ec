#!/usr/bin/env bash
# The program is linked to libveldran.so by SONAME and finds it through its
# RUNPATH, which LD_LIBRARY_PATH overrides; the simulated driver exports only
# the driver functions and its control interface.
#   link_check.sh COS_TESTER LIBVELDRAN OTHER_DRIVER_DIR
set -euo pipefail
program=$1 driver=$2 other=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

dynamic=$(readelf -d "$program")
grep -q 'NEEDED.*\[libveldran.so\]' <<<"$dynamic" || fail "cos-tester does not need libveldran.so"
grep -q '(RUNPATH)' <<<"$dynamic" || fail "cos-tester has no RUNPATH"
! grep -q '(RPATH)' <<<"$dynamic" || fail "cos-tester has an RPATH, which LD_LIBRARY_PATH cannot override"

readelf -d "$driver" | grep -q 'SONAME.*\[libveldran.so\]' || fail "the driver's SONAME is not libveldran.so"

exported=$(nm -D --defined-only "$driver" | awk '{print $3}' | sort)
unexpected=$(grep -v -E '^(GetNumCards|QueryCardInfo|SetCOSScheme|COSWaitForIRQ|AbortRequest|vsim_[a-z_]+)$' <<<"$exported" || true)
[ -z "$unexpected" ] || fail "the driver exports more than its interface: $unexpected"
for function in GetNumCards QueryCardInfo SetCOSScheme COSWaitForIRQ AbortRequest; do
  grep -qx "$function" <<<"$exported" || fail "the driver does not export $function"
done

resolved=$(LD_TRACE_LOADED_OBJECTS=1 "$program" | grep 'libveldran.so')
grep -q "=> $(dirname "$driver")/libveldran.so" <<<"$resolved" || fail "RUNPATH does not find ours: $resolved"
swapped=$(LD_LIBRARY_PATH=$other LD_TRACE_LOADED_OBJECTS=1 "$program" | grep 'libveldran.so')
grep -q "=> $other/libveldran.so" <<<"$swapped" || fail "LD_LIBRARY_PATH does not swap the driver: $swapped"
echo "1 passed, 0 failed"
