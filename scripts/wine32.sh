# Sourced by scripts/windows, scripts/package and scripts/wine32 (after
# scripts/windows-qt.sh; root set, fail defined): Debian's 32-bit Wine, run
# through qemu-i386-static on these machines, which refuse 32-bit x86 code.
#   wine32_setup    qemu-user-static, a binfmt_misc entry that runs i386 ELF
#                   programs through qemu-i386-static, the i386 packages, Wine's loader in a
#                   tree of its own without a preloader (qemu's reservation of
#                   its image span breaks the preloader's layout), and the
#                   library qemu preloads into the emulated processes
#                   (scripts/qemu-i386-mend), built with Debian's i386
#                   compiler; then a console program run as a check. Sets
#                   wine32 (the loader). Each part is made only when missing.
#   wine32_env      the environment of an emulated run: the native wineserver
#                   (its protocol does not depend on the architecture), and an
#                   emulated processor without AVX and AVX2 (QEMU_CPU).
#   wine32_server   starts the wineserver of WINEPREFIX for good (-p) and
#                   Wine's services, so that they start once for many runs;
#                   end_wine ends them.

wine32_dir=$root/build/wine32
wine32=$wine32_dir/usr/lib/wine/wine
wine32_preload=$wine32_dir/qemu-i386-mend.so
wine32_server_binary=/usr/lib/wine/wineserver64
wine32_cpu=max,-avx,-avx2

wine32_binfmt() {
  local binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || as_root mount -t binfmt_misc binfmt_misc "$binfmt" \
    || { echo "wine32: no binfmt_misc" >&2; return 1; }
  # Any entry for i386 ELF programs will do; Debian registers none on amd64.
  [ -e "$binfmt/qemu-i386" ] && return 0
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  # F: the kernel opens qemu now, so it runs in any mount namespace.
  printf '%s' ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:F" \
    | as_root tee "$binfmt/register" >/dev/null \
    || { echo "wine32: the binfmt_misc entry for i386 was refused" >&2; return 1; }
}

# Wine finds its libraries and data from its loader's folder, as
# ../i386-linux-gnu/wine and ../../share/wine.
wine32_tree() {
  local lib=$wine32_dir/usr/lib
  mkdir -p "$lib/wine" "$lib/i386-linux-gnu" "$wine32_dir/usr/share"
  cmp -s /usr/lib/wine/wine "$wine32" || cp /usr/lib/wine/wine "$wine32"
  ln -sfn /usr/lib/i386-linux-gnu/wine "$lib/i386-linux-gnu/wine"
  ln -sfn /usr/share/wine "$wine32_dir/usr/share/wine"
}

wine32_mend() {
  local source=$root/scripts/qemu-i386-mend/mend.c
  [ "$wine32_preload" -nt "$source" ] && return 0
  i686-linux-gnu-gcc -std=gnu11 -O2 -fPIC -shared -nostdlib -ffreestanding -fno-stack-protector \
    -Wall -Wextra -Werror -o "$wine32_preload.new" "$source" \
    && mv "$wine32_preload.new" "$wine32_preload"
}

wine32_setup() {
  case " $(dpkg --print-foreign-architectures | tr '\n' ' ') " in
    *" i386 "*) ;;
    *) as_root dpkg --add-architecture i386 ;;
  esac
  # The binfmt_misc entry before the i386 packages: their post-install
  # steps run i386 programs (libglib2.0-0:i386's gio-querymodules), which
  # fail with "Exec format error" without it.
  "$root/scripts/deps" qemu-user-static
  wine32_binfmt || return 1
  "$root/scripts/deps" wine32:i386 gcc-i686-linux-gnu wine64 g++-mingw-w64-i686-posix
  mkdir -p "$wine32_dir"
  wine32_tree
  wine32_mend || return 1
  wine32_check
}

# cdecl_standin DIR: the 32-bit cdecl stand-in VELDRAN.dll
# (tests/windows/cdecl_driver.c), built into DIR.
cdecl_standin() {
  mkdir -p "$1"
  i686-w64-mingw32-gcc-posix -std=c11 -O2 -Wall -Wextra -Werror -shared -static -I"$root/driver" \
    "$root/tests/windows/cdecl_driver.c" -o "$1/VELDRAN.dll"
}

wine32_env() {
  export WINEARCH=win32 WINELOADER=$wine32 WINESERVER=$wine32_server_binary
  export QEMU_SET_ENV=LD_PRELOAD=$wine32_preload
  # Qt draws with AVX2 where the processor offers it: a line's first or last
  # pixels come through a masked load whose left-out elements may lie on a
  # page that may not be read, which a processor does not read. qemu 7.2
  # reads every element of the masked loads of AVX and AVX2, and faults
  # there: the program died in qt_blend_argb32_on_argb32_avx2 at a paint.
  export QEMU_CPU=$wine32_cpu
}

wine32_server() {
  wine_server
  # Wine's services, started here with no output of ours: the first program
  # would start them with its own, which they would then hold open.
  timeout 300 "$wine32" wineboot </dev/null >/dev/null 2>&1 || true
}

# A console program with threads, a caught access violation, masked vector
# loads, a C++ throw and catch and a large allocation
# (tests/windows/emulation_check.cpp), in a
# prefix of its own: its output and exit code as they should be, else the
# emulation is not usable here.
wine32_check() {
  local dir=$wine32_dir/check output
  mkdir -p "$dir"
  # Once for each build of the library and the check, each loader and each
  # emulated processor.
  if [ -f "$dir/.passed" ] && [ "$dir/.passed" -nt "$wine32_preload" ] && [ "$dir/.passed" -nt "$wine32" ] \
     && [ "$dir/.passed" -nt "$root/tests/windows/emulation_check.cpp" ] \
     && [ "$(cat "$dir/.passed")" = "$wine32_cpu" ]; then
    return 0
  fi
  i686-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -static \
    "$root/tests/windows/emulation_check.cpp" -o "$dir/emulation-check.exe" || return 1
  (
    wine32_env
    wine_prefix "$dir/prefix" "$wine32" win32 || exit 1
    wine32_server
    output=$(timeout 120 "$wine32" "$dir/emulation-check.exe" 2>&1 </dev/null)
    status=$?
    output=${output//$'\r'/}
    end_wine
    expected="8 threads: 8000 increments
caught: access violation writing 0x10
masked loads: nothing read beyond their masks
caught: std::runtime_error thrown
512 MB committed and written"
    if [ "$status" -ne 7 ] || [ "$output" != "$expected" ]; then
      echo "wine32: the emulated 32-bit Wine fails its check (exit $status):" >&2
      echo "$output" >&2
      exit 1
    fi
  ) || return 1
  printf '%s\n' "$wine32_cpu" >"$dir/.passed"
  echo "wine32: 32-bit Windows programs run here, emulated ($("$wine32" --version))"
}
