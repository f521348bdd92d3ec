# Sourced by scripts/windows and scripts/package (which set root and define
# fail): Qt 6 for Windows (MinGW-w64), built once per machine from Debian's
# own source of qtbase into a cache folder outside the checkout, and reused
# when present; configuring a Windows build; the driver imports of a program.
#   windows_qt ARCH     ARCH: x86_64 or i686; prints the Qt prefix
# COS_WINDOWS_CACHE names the cache folder (default ~/.cache/cos-tester).

windows_cache=${COS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cos-tester}
qt_version=6.4.2

# Debian's qtbase source, unpacked once into the cache.
qt_source() {
  local dir
  dir=$(find "$windows_cache" -maxdepth 1 -type d -name "qt6-base-$qt_version*" -print -quit 2>/dev/null)
  if [ -z "$dir" ]; then
    mkdir -p "$windows_cache"
    # apt-get takes an exact version only: the archive's one of this release.
    local version
    version=$(apt-cache showsrc qt6-base \
      | awk -v want="$qt_version" '$1 == "Version:" && index($2, want "+") == 1 { print $2 }' \
      | sort -V | tail -n 1)
    [ -n "$version" ] || { echo "scripts/windows: no qt6-base $qt_version in the package sources" >&2; return 1; }
    (cd "$windows_cache" && apt-get source -qq "qt6-base=$version" >&2) || return 1
    dir=$(find "$windows_cache" -maxdepth 1 -type d -name "qt6-base-$qt_version*" -print -quit)
  fi
  [ -n "$dir" ] || { echo "scripts/windows: no qt6-base $qt_version source" >&2; return 1; }
  echo "$dir"
}

windows_qt() {
  local arch=$1
  local prefix="$windows_cache/qt-$qt_version-mingw-$arch"
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return 0
  fi
  local source build started
  source=$(qt_source) || return 1
  build="$windows_cache/build-qt-$arch"
  started=$(date +%s)
  echo "Building Qt $qt_version for Windows $arch into $prefix (about half an hour on 2 cores)" >&2
  rm -rf "$build" "$prefix"
  mkdir -p "$build"
  # Only what the program and its tests use: Core, Gui, Widgets, Test, the
  # windows platform plugin and the headless offscreen one (which needs
  # FreeType, so the bundled one is built in). Debian's +dfsg source lacks
  # the Wintab headers, hence no tablet events; direct2d stays on, as the
  # windows plugin's font database needs DirectWrite.
  (cd "$build" && nice "$source/configure" -prefix "$prefix" -release -shared \
      -xplatform win32-g++ -qt-host-path /usr \
      -nomake examples -nomake tests \
      -no-opengl -no-dbus -no-icu -no-zstd -no-glib -no-libjpeg \
      -qt-zlib -qt-libpng -qt-pcre -qt-freetype -qt-harfbuzz -qt-doubleconversion \
      -no-feature-sql -no-feature-network -no-feature-printsupport \
      -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -no-feature-vulkan \
      -no-feature-testlib_selfcover \
      -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" -DCOS_MINGW_ARCH="$arch" \
         -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$build/configure.log" 2>&1) \
    || { tail -n 40 "$build/configure.log" >&2; return 1; }
  (cd "$build" && nice cmake --build . --parallel "$(nproc)" >"$build/build.log" 2>&1 \
      && cmake --install . >"$build/install.log" 2>&1) \
    || { tail -n 40 "$build/build.log" >&2; return 1; }
  rm -rf "$build"
  touch "$prefix/.complete"
  echo "Qt for Windows $arch built in $(( ($(date +%s) - started) / 60 )) min" >&2
  echo "$prefix"
}

wine=/usr/lib/wine/wine64 # wine itself would prefer a 32-bit loader
# Ends the prefix's Wine processes: a wineserver started without a display
# would serve the X session's program with none.
end_wine() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
}

# configure ARCH QT BUILD_DIR DRIVER [CMAKE_ARGS...]
configure() {
  local arch=$1 qt=$2 dir=$3 driver=$4
  shift 4
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" -DCOS_MINGW_ARCH="$arch" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_FIND_ROOT_PATH="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DCOS_DRIVER="$driver" "$@" >/dev/null
}

# The names a PE file imports from VELDRAN.dll, one a line, sorted.
veldran_imports() { # ARCH FILE
  "$1-w64-mingw32-objdump" -p "$2" \
    | awk '/DLL Name:/ { inside = ($3 == "VELDRAN.dll") } inside && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print $3 }' \
    | sort
}
expected_imports=$(printf '%s\n' AbortRequest COSWaitForIRQ GetNumCards QueryCardInfo SetCOSScheme)
check_imports() { # ARCH FILE
  local found
  found=$(veldran_imports "$1" "$2")
  [ "$found" = "$expected_imports" ] \
    || fail "$2 ($1) does not import exactly the five undecorated names from VELDRAN.dll: $found"
  echo "$1 $(basename "$2"): imports exactly the five driver functions, undecorated, from VELDRAN.dll"
}

# wine_prefix DIR: a 64-bit-only Wine prefix of our own in DIR, made when DIR
# holds none yet, and the environment that uses it. Wine hands no QT_
# variable on to a Windows program, so what the tests need of Qt is set in the
# prefix's user environment.
wine_prefix() { # DIR
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko to install
  [ -f "$WINEPREFIX/.complete" ] && return 0
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR \
    /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null 2>&1
  end_wine
  touch "$WINEPREFIX/.complete"
}
