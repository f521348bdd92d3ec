#!/usr/bin/env bash
# The tree that cmake --install makes in a fresh prefix is complete, finds its
# own driver library and runs.
#   install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
runtime=$(mktemp -d)
chmod 700 "$runtime"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$prefix" "$runtime"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && find . -name libveldran.so -not -path '*/gpio/*' -printf '%h\n' | sed 's|^\./||')
case "$libdir" in
  lib*/cos-tester) ;;
  *) fail "libveldran.so is not in a private folder: $libdir" ;;
esac
# The GPIO driver in a folder of its own in there, where only LD_LIBRARY_PATH
# finds it, exporting the five functions and its own one.
gpio=$prefix/$libdir/gpio
[ -f "$gpio/libveldran.so" ] || fail "the GPIO driver is not installed in $libdir/gpio"
exported=$(nm -D --defined-only "$gpio/libveldran.so" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exported" = "AbortRequest COSWaitForIRQ GetNumCards QueryCardInfo SetCOSScheme VeldranGpioLostEvents " ] \
  || fail "the GPIO driver exports: $exported"
for file in bin/cos-tester bin/veldran-sim bin/cos-watch share/applications/cos-tester.desktop \
            share/man/man1/cos-tester.1.gz share/man/man1/cos-watch.1.gz share/man/man1/veldran-sim.1.gz \
            share/icons/hicolor/scalable/apps/cos-tester.svg \
            share/cos-tester/scenarios/default.sim share/cos-tester/scenarios/storm.sim; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# The man pages pass mandoc's lint (a date it cannot parse, a macro it does
# not know are warnings; its style notes are not).
for page in "$prefix"/share/man/man1/*.1.gz; do
  zcat "$page" | mandoc -T lint -W warning || fail "mandoc finds faults in $(basename "$page")"
done
# Each output is read whole before it is searched: under pipefail, a grep -q
# that stops reading early would fail the pipe with the writer's SIGPIPE.
dynamic=$(readelf -d "$prefix/bin/cos-tester")
# Exactly this one entry: no empty one, which ld.so would read as the current
# directory.
grep -q "RUNPATH.*\[\$ORIGIN/../$libdir\]\$" <<<"$dynamic" \
  || fail "the installed program's RUNPATH is not \$ORIGIN/../$libdir"
# The loader resolves $ORIGIN through symbolic links (a temporary folder may
# be one), so the two paths are compared as real paths.
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$prefix/bin/cos-tester")
found=$(sed -n 's|^[[:space:]]*libveldran\.so => \(.*\) (0x[0-9a-f]*)$|\1|p' <<<"$loaded")
[ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/libveldran.so")" ] \
  || fail "the installed program does not find its own libveldran.so: ${found:-not found}"
loaded=$(LD_LIBRARY_PATH=$gpio LD_TRACE_LOADED_OBJECTS=1 "$prefix/bin/cos-watch")
found=$(sed -n 's|^[[:space:]]*libveldran\.so => \(.*\) (0x[0-9a-f]*)$|\1|p' <<<"$loaded")
[ "$(realpath "$found")" = "$(realpath "$gpio/libveldran.so")" ] \
  || fail "LD_LIBRARY_PATH does not pick the GPIO driver: $found"

# It runs: the installed tool on an installed scenario, seen by the installed client.
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen \
  VELDRAN_SIM="$prefix/share/cos-tester/scenarios/storm.sim" "$prefix/bin/cos-tester" 2>/dev/null &
pid=$!
for _ in $(seq 200); do
  [ -S "$runtime/veldran-sim-$pid.sock" ] && break
  sleep 0.05
done
listed=$(XDG_RUNTIME_DIR=$runtime "$prefix/bin/veldran-sim" --pid "$pid" list) \
  || fail "the installed veldran-sim cannot reach the installed cos-tester"
grep -q '^card 0 "STORM" id 0x5707 ' <<<"$listed" || fail "unexpected cards: $listed"
echo "1 passed, 0 failed"
