#!/usr/bin/env bash
# The program is linked to libveldran.so by SONAME and finds it through its
# RUNPATH, which LD_LIBRARY_PATH overrides and which holds no empty entry; it
# binds every driver function at start, so a library lacking one is refused
# before the window opens; the simulated driver exports only the driver
# functions and its control interface.
#   link_check.sh COS_TESTER LIBVELDRAN TEST_DRIVERS_DIR [BINARY...]
# TEST_DRIVERS_DIR holds the stand-in drivers (deaf/, lacks-FUNCTION/, ...);
# each BINARY (ours) is checked for empty RUNPATH entries too.
set -euo pipefail
program=$1 driver=$2 drivers=$3
shift 3
other=$drivers/deaf
fail() { echo "FAIL: $*" >&2; exit 1; }

# ld.so reads an empty entry ("a::b", a leading or trailing ':') as the
# current directory.
for binary in "$program" "$driver" "$@"; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case ":$runpath:" in
    "::") ;;
    *::*) fail "$(basename "$binary") has an empty RUNPATH entry: [$runpath]" ;;
  esac
done

dynamic=$(readelf -d "$program")
grep -q 'NEEDED.*\[libveldran.so\]' <<<"$dynamic" || fail "cos-tester does not need libveldran.so"
grep -q '(RUNPATH)' <<<"$dynamic" || fail "cos-tester has no RUNPATH"
! grep -q '(RPATH)' <<<"$dynamic" || fail "cos-tester has an RPATH, which LD_LIBRARY_PATH cannot override"

grep -q 'SONAME.*\[libveldran.so\]' <<<"$(readelf -d "$driver")" || fail "the driver's SONAME is not libveldran.so"

exported=$(nm -D --defined-only "$driver" | awk '{print $3}' | sort)
unexpected=$(grep -v -E '^(GetNumCards|QueryCardInfo|SetCOSScheme|COSWaitForIRQ|AbortRequest|vsim_[a-z_]+)$' <<<"$exported" || true)
[ -z "$unexpected" ] || fail "the driver exports more than its interface: $unexpected"
for function in GetNumCards QueryCardInfo SetCOSScheme COSWaitForIRQ AbortRequest; do
  grep -qx "$function" <<<"$exported" || fail "the driver does not export $function"
done

grep -q '(FLAGS).*BIND_NOW' <<<"$dynamic" || fail "cos-tester does not bind at start"

resolved=$(LD_TRACE_LOADED_OBJECTS=1 "$program" | sed -n 's/.*libveldran.so => \(.*\) (0x.*/\1/p')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$driver")" ] || fail "RUNPATH does not find ours: $resolved"
swapped=$(LD_LIBRARY_PATH=$other LD_TRACE_LOADED_OBJECTS=1 "$program" | grep 'libveldran.so')
grep -q "=> $other/libveldran.so" <<<"$swapped" || fail "LD_LIBRARY_PATH does not swap the driver: $swapped"
# A library lacking one of the five functions: the loader refuses the program
# at start, naming the function, before any window.
for function in GetNumCards QueryCardInfo SetCOSScheme COSWaitForIRQ AbortRequest; do
  status=0
  errors=$(LD_LIBRARY_PATH=$drivers/lacks-$function QT_QPA_PLATFORM=offscreen \
             timeout 20 "$program" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 127 ] || fail "without $function: exit status $status, not the loader's 127"
  grep -q "undefined symbol: $function" <<<"$errors" || fail "without $function: $errors"
done
echo "1 passed, 0 failed"
