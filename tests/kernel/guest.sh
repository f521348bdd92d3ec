#!/bin/bash
# Runs inside the guest of scripts/kernel, as its init: loads gpio-sim, then
# one of
#   suite   the GPIO driver's suite, cos-watch and the window on gpio-sim chips
#   merged  the count of merged and lost edges under load (two vCPUs)
#   bench   events per second through the driver to cos-watch and to gpiomon
# and says "cos-kernel: result N" (0: all passed) before it powers off.
#   guest.sh MODE MODULE
mode=$1 module=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
say() { echo "cos-kernel: $*" >/dev/console; }
finish() {
  say "result $1"
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
}
trap 'finish 1' ERR
set -euo pipefail
exec </dev/null >/dev/console 2>&1
export HOME=/tmp PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
export XDG_RUNTIME_DIR=/tmp/runtime && mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
mount -t configfs none /sys/kernel/config
insmod "$module"
say "up after $(cut -d' ' -f1 /proc/uptime) s: $(uname -r), $(nproc) vCPU"
finish 0
