#!/bin/bash
# Runs inside the guest of scripts/kernel, as its init: loads gpio-sim, then
# one of
#   suite   the GPIO driver's suite, cos-watch and the window on gpio-sim chips
#   merged  edges merged and lost under load counted (two vCPUs)
#   sanitizers  the driver's suite in the ASan + UBSan and TSan builds
#   bench   events per second through the driver to cos-watch and to gpiomon
# and says "cos-kernel: result N" (0: all passed) before it powers off.
#   guest.sh MODE MODULE BUILD_DIR
mode=$1 module=$2 build=$3
say() { echo "cos-kernel: $*" >/dev/console; }
finish() {
  trap - ERR
  set +e
  say "result $1"
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
}
trap 'say "failed: line $LINENO: $BASH_COMMAND"; finish 1' ERR
set -eEuo pipefail
exec </dev/null >/dev/console 2>&1
export HOME=/tmp PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=/tmp/runtime && mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
mount -t configfs none /sys/kernel/config
insmod "$module"
say "up after $(cut -d' ' -f1 /proc/uptime) s: $(uname -r), $(nproc) vCPU"
gpio=$build/lib/cos-tester/gpio
watch=$build/watch/cos-watch
sim=/sys/kernel/config/gpio-sim

# chip NAME LINES: a gpio-sim chip labelled NAME; prints its gpiochipN.
chip() {
  mkdir "$sim/$1" "$sim/$1/bank0"
  echo "$2" >"$sim/$1/bank0/num_lines"
  echo "$1" >"$sim/$1/bank0/label"
  echo 1 >"$sim/$1/live"
  cat "$sim/$1/bank0/chip_name"
}
unchip() {
  echo 0 >"$sim/$1/live"
  rmdir "$sim/$1/bank0" "$sim/$1"
}
# set NAME LINE 0|1: the input's level, through its simulated pull.
set_line() {
  local pull=pull-down
  [ "$3" = 0 ] || pull=pull-up
  echo $pull >"/sys/devices/platform/$(cat "$sim/$1/dev_name")/$(cat "$sim/$1/bank0/chip_name")/sim_gpio$2/pull"
}
# requested CHIP COUNT: waits (at most 20 s) until COUNT lines of the chip are cos-tester's.
requested() {
  local i
  for i in $(seq 200); do
    [ "$(gpioinfo "$1" | grep -c '"cos-tester"')" -lt "$2" ] || return 0
    sleep 0.1
  done
  say "the lines of $1 were never requested"
  return 1
}
# Each check and suite says how it went; the first failure does not hide the others.
failures=0
check() { # check WHAT EXPECTED GOT
  if [ "$2" != "$3" ]; then
    say "FAIL $1: expected"; printf '%s\n' "$2"; say "got"; printf '%s\n' "$3"
    failures=$((failures + 1))
  else
    say "ok $1"
  fi
}
run() { # run WHAT COMMAND...
  local status=0
  "${@:2}" || status=$?
  check "$1" 0 "$status"
}
# The bytes of each event of a text record, without its time and its change.
bytes() { awk -F'\t' '$2 ~ /^#/ { out = $3; for (i = 4; i < NF; ++i) out = out " | " $i; print out }' "$@"; }

suite() {
  export LD_LIBRARY_PATH=$gpio
  run "the driver's suite" timeout 300 "$build/tests/gpio/tst_gpiodriver"
  run "the window" timeout 120 "$build/tests/gpio/tst_gpiowindow"
  local a b out status
  a=$(chip WATCH-A 24)
  b=$(chip WATCH-B 72)
  # No configuration file: every chip, in number order.
  out=$(timeout 30 "$watch" --list | sed 's/([0-9A-F]*)$/(ID)/')
  check "cos-watch --list, every chip" "$(printf '[0] WATCH-A(ID)\n[1] WATCH-B(ID)')" "$out"

  # Exact bytes of known edges, both schemes, 1 to 3 PPIs.
  timeout 30 "$watch" -n 4 0 >/tmp/tavo1 2>/tmp/tavo1.err &
  requested "$a" 8
  set_line WATCH-A 0 1; set_line WATCH-A 1 1; set_line WATCH-A 9 1; set_line WATCH-A 0 0; set_line WATCH-A 7 1
  wait $!
  check "TAVO, 1 PPI, -n 4 (line 9 is port B)" "$(printf '01\n03\n02\n82')" "$(bytes /tmp/tavo1)"
  timeout 30 "$watch" -s tavo -p 3 -n 3 1 >/tmp/tavo3 2>&1 &
  requested "$b" 24
  set_line WATCH-B 48 1; set_line WATCH-B 24 1; set_line WATCH-B 0 1
  wait $!
  check "TAVO, 3 PPIs" "$(printf '00 | 00 | 01\n00 | 01 | 01\n01 | 01 | 01')" "$(bytes /tmp/tavo3)"
  timeout 30 "$watch" -s m3x -p 3 -n 3 1 >/tmp/m3x3 2>&1 &
  requested "$b" 72
  set_line WATCH-B 71 1; set_line WATCH-B 8 1; set_line WATCH-B 48 0
  wait $!
  check "M3X, 3 PPIs" "$(printf '01 00 00 | 01 00 00 | 01 00 80\n01 01 00 | 01 00 00 | 01 00 80\n01 01 00 | 01 00 00 | 00 00 80')" \
    "$(bytes /tmp/m3x3)"
  timeout 30 "$watch" -s m3x -p 2 -n 2 1 >/tmp/m3x2 2>&1 &
  requested "$b" 72
  set_line WATCH-B 30 1; set_line WATCH-B 0 0
  wait $!
  check "M3X, 2 PPIs" "$(printf '01 01 00 | 41 00 00\n00 01 00 | 41 00 00')" "$(bytes /tmp/m3x2)"

  # Ctrl+C and the idle timeout end the watch.
  # (with job control, so that the background watch does not ignore SIGINT;
  # not under timeout, which would pass it on twice: a second one ends at once)
  set -m
  "$watch" 0 >/tmp/int 2>&1 &
  local pid=$!
  set +m
  requested "$a" 8
  set_line WATCH-A 2 1
  sleep 0.5
  kill -INT $pid
  for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -KILL $pid 2>/dev/null || true
  status=0; wait $pid || status=$?
  check "Ctrl+C: status and end" "0 IRQ request aborted." "$status $(tail -n 1 /tmp/int | cut -f2)"
  status=0; timeout 30 "$watch" -i 0.5 0 >/tmp/idle 2>&1 || status=$?
  check "-i 0.5: status" 0 "$status"

  # Busy lines: gpiomon holds line 3.
  gpiomon "$a" 3 >/dev/null &
  local mon=$!
  sleep 1
  status=0; out=$(timeout 30 "$watch" -n 1 0 2>&1 >/dev/null) || status=$?
  kill $mon; wait $mon || true
  check "busy lines" "1 Error 16 from SetCOSScheme." "$status $(grep -o 'Error 16 from SetCOSScheme.' <<<"$out" | head -n 1)"

  # A chip removed mid-watch ends it with the driver's error.
  timeout 30 "$watch" 0 >/tmp/gone 2>&1 &
  pid=$!
  requested "$a" 8
  unchip WATCH-A
  status=0; wait $pid || status=$?
  check "chip removed mid-watch" "1 Error 19 occurred in the driver. IRQ request aborted." \
    "$status $(grep -o 'Error 19 occurred in the driver. IRQ request aborted.' /tmp/gone | head -n 1)"

  # Permissions: root's by default; a group that may use them, as the udev rule makes.
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$watch" --list)
  check "no permission" "[0] Error 13 From QueryCardInfo" "$out"
  chgrp 65534 "/dev/$b" && chmod 0660 "/dev/$b"
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$watch" --list | sed 's/([0-9A-F]*)$/(ID)/')
  check "permission through the group" "[0] WATCH-B(ID)" "$out"
}

merged() {
  LD_LIBRARY_PATH=$gpio run "edges lost under load, counted" \
    timeout 300 "$build/tests/gpio/tst_gpiodriver" lostEdgesCounted
}

sanitizers() {
  local source
  source=$(cd "$build/../.." && pwd) # the checkout: build/plain's two folders up
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$source/tests/tsan.supp"
  local variant
  for variant in asan tsan; do
    LD_LIBRARY_PATH=$source/build/$variant/lib/cos-tester/gpio run "the driver's suite, $variant" \
      timeout 300 "$source/build/$variant/tests/gpio/tst_gpiodriver"
  done
}

bench() {
  local n=20000 a
  a=$(chip BENCH 8)
  local pull
  pull=/sys/devices/platform/$(cat "$sim/BENCH/dev_name")/$a/sim_gpio0/pull
  toggle() { python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY)
for i in range(int(sys.argv[2])):
    os.pwrite(fd, b"pull-up" if i % 2 == 0 else b"pull-down", 0)
' "$pull" "$n"; }
  local start end
  start=$(date +%s%N); toggle; end=$(date +%s%N)
  say "bench: toggler alone: $n edges in $(( (end - start) / 1000000 )) ms"
  # consumer NAME COMMAND...: its events while the toggler runs, and its CPU time.
  consumer() {
    local name=$1; shift
    local TIMEFORMAT="%U %S"
    { time "$@" >/tmp/$name.out 2>/tmp/$name.err; } 2>/tmp/$name.time &
    local pid=$!
    [ "$name" = gpiomon ] || requested "$a" 1
    sleep 1
    start=$(date +%s%N); toggle; end=$(date +%s%N)
    sleep 1
    pkill -TERM -P $pid || true
    wait $pid || true
    local events
    events=$(grep -c '^[0-9]' /tmp/$name.out || true) # no CSV header
    read -r user sys </tmp/$name.time
    say "bench: $name: $events of $n events, $(( n * 1000000000 / (end - start) )) edges/s offered," \
        "CPU $(awk -v u="$user" -v s="$sys" -v e="$events" 'BEGIN { printf "%.1f", (u + s) * 1e6 / (e ? e : 1) }') us an event"
  }
  LD_LIBRARY_PATH=$gpio consumer cos-watch "$watch" -F csv 0
  consumer gpiomon gpiomon -F '%o %e' "$a" 0
}

"$mode"
finish "$failures"
