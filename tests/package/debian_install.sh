#!/usr/bin/env bash
# The Debian package in a fresh Debian 12 system that has only the base
# system: a debootstrap chroot (minbase, from the mirror the machine's own
# package sources name), its base cached outside the checkout and unpacked
# anew for each run. Installed with apt-get install ./PACKAGE.deb, which
# fetches its dependencies; the installed programs run from their installed
# paths; apt-get remove removes them.
#   debian_install.sh PACKAGE.deb
# COS_WINDOWS_CACHE names the cache folder, as for the Windows build.
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cache=${COS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cos-tester}
base=$cache/debian12-minbase.tar
fail() { echo "FAIL: $*" >&2; exit 1; }
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The mirror of the machine's own sources.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 1p)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || fail "no Debian mirror in the machine's package sources"

if [ ! -f "$base" ]; then
  echo "Making the Debian 12 base system (debootstrap, once per machine)"
  mkdir -p "$cache"
  build=$(mktemp -d)
  "${sudo[@]}" debootstrap --variant=minbase bookworm "$build/root" "$mirror" >"$build/log" 2>&1 \
    || { tail -n 20 "$build/log" >&2; fail "debootstrap failed"; }
  "${sudo[@]}" tar -C "$build/root" -cf "$base.part" .
  mv "$base.part" "$base"
  "${sudo[@]}" rm -rf "$build"
fi

system=$(mktemp -d)
chmod 0755 "$system"
cleanup() {
  local mount busy=no
  for mount in dev/pts dev proc; do
    "${sudo[@]}" umount "$system/$mount" 2>/dev/null || true
    ! mountpoint -q "$system/$mount" || busy=yes
  done
  # never through a mount that is still there
  [ "$busy" = yes ] || "${sudo[@]}" rm -rf --one-file-system "$system"
}
trap cleanup EXIT
"${sudo[@]}" tar -C "$system" -xf "$base"
for mount in proc dev dev/pts; do
  "${sudo[@]}" mount --bind "/$mount" "$system/$mount"
done
"${sudo[@]}" cp /etc/resolv.conf "$system/etc/resolv.conf" 2>/dev/null || true
"${sudo[@]}" cp "$deb" "$system/tmp/"
in_system() {
  "${sudo[@]}" chroot "$system" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"
}
in_system dpkg-query -W cos-tester >/dev/null 2>&1 && fail "the fresh system has cos-tester already"
in_system apt-get update -qq
in_system apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$system/install.log" 2>&1 \
  || { tail -n 20 "$system/install.log" >&2; fail "apt-get install failed"; }
version=$(in_system /usr/bin/cos-tester --version)
echo "installed: $version"
[[ "$version" == "cos-tester "* ]] || fail "cos-tester --version said: $version"
cards=$(in_system /usr/bin/cos-watch --list)
echo "$cards" | sed 's/^/cos-watch --list: /'
[ "$(wc -l <<<"$cards")" -ge 1 ] || fail "cos-watch --list listed no card"
in_system /usr/bin/veldran-sim --help >/dev/null || fail "veldran-sim --help failed"
# The GPIO driver, picked by LD_LIBRARY_PATH, loads and looks for chips (this
# machine has none).
gpio=$(cd "$system" && ls -d usr/lib/*/cos-tester/gpio)
gpio_list=$(in_system env LD_LIBRARY_PATH="/$gpio" /usr/bin/cos-watch --list 2>&1 || true)
grep -qx 'cos-watch: no cards' <<<"$gpio_list" || [ -e "$system/dev/gpiochip0" ] \
  || fail "cos-watch on the GPIO driver said: $gpio_list"
echo "cos-watch --list on the GPIO driver: $gpio_list"
in_system man -w cos-watch >/dev/null 2>&1 || [ -f "$system/usr/share/man/man1/cos-watch.1.gz" ] \
  || fail "no man page of cos-watch"
in_system apt-get remove -y -qq cos-tester >/dev/null
for file in usr/bin/cos-tester usr/bin/cos-watch usr/bin/veldran-sim usr/lib/*/cos-tester; do
  [ ! -e "$system/$file" ] || fail "apt-get remove left $file"
done
echo "removed: no program of the package left"
