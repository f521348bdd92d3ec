# Sourced by scripts/windows and scripts/package (which set root and define
# fail): Qt 6 for Windows (MinGW-w64), built once per machine from Debian's
# own source of qtbase (deb-src entries added when the system has none) into
# a cache folder outside the checkout, or unpacked there from a prebuilt
# archive of the same recipe, and reused while its recipe holds; configuring
# a Windows build; the driver imports of a program.
#   windows_qt ARCH     ARCH: x86_64 or i686; prints the Qt prefix
# COS_WINDOWS_CACHE names the cache folder (default ~/.cache/cos-tester),
# COS_WINDOWS_QT_PREBUILT the folder of prebuilt archives (qt_prebuilt_dir).

windows_cache=${COS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cos-tester}
qt_version=6.4.2

# Only what the program and its tests use: Core, Gui, Widgets, Test, the
# windows platform plugin and the headless offscreen one (which needs
# FreeType, so the bundled one is built in). Debian's +dfsg source lacks the
# Wintab headers, hence no tablet events; direct2d stays on, as the windows
# plugin's font database needs DirectWrite.
qt_configure_options=(-release -shared
  -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-zstd -no-glib -no-libjpeg
  -qt-zlib -qt-libpng -qt-pcre -qt-freetype -qt-harfbuzz -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-printsupport
  -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -no-feature-vulkan
  -no-feature-testlib_selfcover)
qt_host_cmake_dir=/usr/lib/x86_64-linux-gnu/cmake

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian's source packages in apt's lists: the deb-src twin of each deb entry
# of the system's own sources, added when the system has no deb-src entry.
deb_sources() {
  grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d && return 0
  echo "Adding the deb-src twins of the system's package sources" >&2
  local sources
  for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] || continue
    sed -e 's/^Types: deb$/Types: deb-src/' "$sources" \
      | as_root tee "/etc/apt/sources.list.d/cos-tester-src-$(basename "$sources")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
      | as_root tee /etc/apt/sources.list.d/cos-tester-src.list >/dev/null
  fi
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# The cached unpacked qtbase source, if any.
qt_source_dir() {
  find "$windows_cache" -maxdepth 1 -type d -name "qt6-base-$qt_version*" -print -quit 2>/dev/null
}

newest_qt_source() {
  apt-cache showsrc qt6-base \
    | awk -v want="$qt_version" '$1 == "Version:" && index($2, want "+") == 1 { print $2 }' \
    | sort -V | tail -n 1
}

# The Debian version of qtbase the Qt is built from: the cached source's,
# else the archive's newest of this release (apt-get takes an exact version).
qt_source_version() {
  local dir version
  dir=$(qt_source_dir)
  if [ -n "$dir" ]; then
    dpkg-parsechangelog -l "$dir/debian/changelog" -S Version
    return
  fi
  deb_sources || return 1
  version=$(newest_qt_source)
  if [ -z "$version" ]; then # deb-src entries there, but apt's lists older
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
    version=$(newest_qt_source)
  fi
  [ -n "$version" ] || { echo "scripts/windows: no qt6-base $qt_version in the package sources" >&2; return 1; }
  echo "$version"
}

# Debian's qtbase source, unpacked once into the cache.
qt_source() {
  local dir version
  dir=$(qt_source_dir)
  if [ -z "$dir" ]; then
    version=$(qt_source_version) || return 1
    mkdir -p "$windows_cache"
    (cd "$windows_cache" && apt-get source -qq "qt6-base=$version" >&2) || return 1
    dir=$(qt_source_dir)
  fi
  [ -n "$dir" ] || { echo "scripts/windows: no qt6-base $qt_version source" >&2; return 1; }
  echo "$dir"
}

package_version() { dpkg-query -W -f='${Version}' "$1"; }

# What a Qt for Windows ARCH built now is made of, one fact a line; kept as
# .recipe in the prefix it builds. A cached or prebuilt Qt is used only when
# its recipe is this one. The toolchain file counts without its comments.
qt_recipe() { # ARCH
  local arch=$1 debarch=${1/_/-} source_version compiler_line toolchain
  source_version=$(qt_source_version) || return 1
  compiler_line=$("$arch-w64-mingw32-g++-posix" --version | sed -n 1p)
  toolchain=$(grep -v '^[[:space:]]*\(#\|$\)' "$root/cmake/mingw-toolchain.cmake" | sha256sum | cut -d' ' -f1)
  printf '%s\n' \
    "Qt $qt_version for Windows $arch" \
    "source: Debian qt6-base $source_version" \
    "compiler: $compiler_line" \
    "compiler package: g++-mingw-w64-$debarch-posix $(package_version "g++-mingw-w64-$debarch-posix")" \
    "runtime package: mingw-w64-$debarch-dev $(package_version "mingw-w64-$debarch-dev")" \
    "host tools: qt6-base-dev-tools $(package_version qt6-base-dev-tools)" \
    "toolchain: cmake/mingw-toolchain.cmake sha256 $toolchain" \
    "configure: ${qt_configure_options[*]} -- -DCOS_MINGW_ARCH=$arch -DQT_HOST_PATH_CMAKE_DIR=$qt_host_cmake_dir"
}

# The folder of prebuilt Qt archives (qt-VERSION-mingw-ARCH.tar.xz, each
# unpacking to its prefix): COS_WINDOWS_QT_PREBUILT, else windows-qt/ in the
# shared folder beside the checkout (beside the main checkout for a git
# worktree of it), else none.
qt_prebuilt_dir() {
  if [ -n "${COS_WINDOWS_QT_PREBUILT+set}" ]; then
    echo "$COS_WINDOWS_QT_PREBUILT"
    return
  fi
  local candidates=("$root/../shared/windows-qt") common dir
  common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) \
    && candidates+=("$(dirname "$common")/../shared/windows-qt")
  for dir in "${candidates[@]}"; do
    [ -d "$dir" ] && { (cd "$dir" && pwd); return; }
  done
}

# The recipe of a prebuilt archive: its prefix's own .recipe, or for the
# archives built before prefixes held one, the one scripts/windows-qt.prebuilt
# records for the archive's exact content (its sha256).
prebuilt_recipe() { # ARCHIVE NAME
  local archive=$1 name=$2 hash recorded
  hash=$(sha256sum "$archive" | cut -d' ' -f1)
  recorded=$(awk -v header="archive $(basename "$archive") sha256 $hash" \
    'BEGIN { RS = "" } { n = index($0, "\n") } substr($0, 1, n - 1) == header { print substr($0, n + 1) }' \
    <(grep -v '^#' "$root/scripts/windows-qt.prebuilt"))
  if [ -n "$recorded" ]; then
    echo "$recorded"
  else
    tar -xJOf "$archive" "$name/.recipe" 2>/dev/null || true
  fi
}

# qt_seed ARCH PREFIX RECIPE: unpacks the prebuilt Qt into PREFIX when its
# recipe is RECIPE; fails, leaving PREFIX alone, otherwise.
qt_seed() {
  local arch=$1 prefix=$2 recipe=$3 dir name archive recorded unpacked
  dir=$(qt_prebuilt_dir)
  name=$(basename "$prefix")
  archive=$dir/$name.tar.xz
  [ -n "$dir" ] && [ -f "$archive" ] || return 1
  recorded=$(prebuilt_recipe "$archive" "$name")
  if [ "$recorded" != "$recipe" ]; then
    echo "Prebuilt $archive not taken: its recipe is not this one" >&2
    diff <(echo "${recorded:-(none recorded)}") <(echo "$recipe") | sed -n 's/^[<>]/  &/p' >&2
    return 1
  fi
  mkdir -p "$windows_cache"
  unpacked=$(mktemp -d "$windows_cache/unpack-$name.XXXXXX")
  if ! tar -xJf "$archive" -C "$unpacked" || [ ! -f "$unpacked/$name/.complete" ]; then
    rm -rf "$unpacked"
    echo "Prebuilt $archive does not unpack to a complete $name/" >&2
    return 1
  fi
  printf '%s\n' "$recipe" >"$unpacked/$name/.recipe"
  rm -rf "$prefix"
  mv "$unpacked/$name" "$prefix"
  rm -rf "$unpacked"
  echo "Qt for Windows $arch taken from $archive (its recipe is this one)" >&2
}

# windows_qt_ready ARCH: prints the prefix of a Qt of this recipe at hand,
# the cached one or one unpacked now from a prebuilt archive; fails when it
# would have to be built. A cached prefix of another recipe is replaced; one
# from before prefixes held their recipe is kept.
windows_qt_ready() {
  local arch=$1
  local prefix="$windows_cache/qt-$qt_version-mingw-$arch"
  if [ -f "$prefix/.complete" ] && [ ! -f "$prefix/.recipe" ]; then
    echo "$prefix"
    return 0
  fi
  local recipe
  recipe=$(qt_recipe "$arch") || return 1
  if [ -f "$prefix/.complete" ]; then
    if [ "$(cat "$prefix/.recipe")" = "$recipe" ]; then
      echo "$prefix"
      return 0
    fi
    echo "The cached Qt for Windows $arch has another recipe: replacing it" >&2
  fi
  qt_seed "$arch" "$prefix" "$recipe" || return 1
  echo "$prefix"
}

# windows_qt ARCH: the Qt at hand, else built (and its recipe kept beside
# its .complete).
windows_qt() {
  local arch=$1
  windows_qt_ready "$arch" && return 0
  local prefix="$windows_cache/qt-$qt_version-mingw-$arch" recipe
  recipe=$(qt_recipe "$arch") || return 1
  local source build started
  source=$(qt_source) || return 1
  build="$windows_cache/build-qt-$arch"
  started=$(date +%s)
  echo "Building Qt $qt_version for Windows $arch into $prefix (about half an hour on 2 cores)" >&2
  rm -rf "$build" "$prefix"
  mkdir -p "$build"
  (cd "$build" && nice "$source/configure" -prefix "$prefix" "${qt_configure_options[@]}" \
      -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" -DCOS_MINGW_ARCH="$arch" \
         -DQT_HOST_PATH_CMAKE_DIR="$qt_host_cmake_dir" >"$build/configure.log" 2>&1) \
    || { tail -n 40 "$build/configure.log" >&2; return 1; }
  (cd "$build" && nice cmake --build . --parallel "$(nproc)" >"$build/build.log" 2>&1 \
      && cmake --install . >"$build/install.log" 2>&1) \
    || { tail -n 40 "$build/build.log" >&2; return 1; }
  rm -rf "$build"
  printf '%s\n' "$recipe" >"$prefix/.recipe"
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
# The wineserver of WINEPREFIX started for good (-p), unless one runs; end_wine
# ends it. A server that Wine starts by itself shuts down a few seconds after
# its last program has ended and from then on starts no process (the desktop's
# included) for a program that still connects. Under the emulation a program
# can take longer than that to connect (more so under load), so a run of
# several programs needs a server that does not shut down between them.
wine_server() {
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver64 -p >/dev/null 2>&1 || true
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

# wine_prefix DIR [LOADER WINEARCH]: a Wine prefix of our own in DIR, made
# when DIR holds none yet, and the environment that uses it; by default
# 64-bit-only for wine64, else for LOADER (win32: scripts/wine32.sh). Wine
# hands no QT_ variable on to a Windows program, so what the tests need of Qt
# is set in the prefix's user environment.
wine_prefix() { # DIR [LOADER WINEARCH]
  local loader=${2:-$wine}
  export WINEPREFIX=$1 WINEARCH=${3:-win64} WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko to install
  [ -f "$WINEPREFIX/.complete" ] && return 0
  rm -rf "$WINEPREFIX"
  wine_server
  # Made with Wine's own DLLs alone: with a WINEPATH of another build's
  # (scripts/windows exports the x86_64 one), wineboot fails in a fresh 32-bit
  # prefix ("unimplemented function user32.dll.CreateDialogParamW") and leaves
  # a prefix in which programs hang. Bounds far above the emulation's pace (a
  # fresh 32-bit prefix about 35 s), so that a hang fails here rather than
  # holding the run.
  local log=$WINEPREFIX.log status=0
  (
    unset WINEPATH
    timeout 900 "$loader" wineboot -i \
      && timeout 300 "$loader" reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f \
      && timeout 300 "$loader" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR \
        /d 'Z:\usr\share\fonts\truetype\dejavu' /f
  ) </dev/null >"$log" 2>&1 || status=$?
  end_wine
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$log" >&2
    echo "wine_prefix: making the prefix $WINEPREFIX failed (exit $status)" >&2
    return 1
  fi
  touch "$WINEPREFIX/.complete"
}
