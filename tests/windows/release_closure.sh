#!/usr/bin/env bash
# The closure of a Windows release folder, from the import tables: every DLL
# that a shipped exe, DLL or plugin imports is shipped in its program folder
# or is one of Windows' own (the list below), and every shipped DLL is
# imported by something shipped or is a plugin Qt loads (platforms\,
# styles\). The card's VELDRAN.dll is never in the top folder, which the
# program imports it from the system folder; the simulator\ folder holds
# the program with the simulated one.
#   release_closure.sh ARCH FOLDER      ARCH: x86_64 or i686
# Prints the folders' imports from Windows and fails on anything missing,
# extra or of the other architecture.
set -euo pipefail
arch=$1 folder=$2
objdump=$arch-w64-mingw32-objdump
format=pei-x86-64
[ "$arch" = i686 ] && format=pei-i386
fail() { echo "release_closure: $*" >&2; exit 1; }

# Windows' own DLLs, which a release never ships (lower case).
system_dlls=" advapi32.dll authz.dll comdlg32.dll d3d9.dll d3d11.dll dwmapi.dll dwrite.dll dxgi.dll
  gdi32.dll imm32.dll kernel32.dll mpr.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll
  shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll
  ws2_32.dll wtsapi32.dll api-ms-win-core-synch-l1-2-0.dll api-ms-win-core-winrt-l1-1-0.dll
  api-ms-win-core-winrt-string-l1-1-0.dll "
system_dlls=$(tr -s ' \n' '  ' <<<"$system_dlls")
lower() { tr '[:upper:]' '[:lower:]'; }

# check_program_folder DIR DRIVER: DRIVER is "system" (the card's, not shipped)
# or "shipped" (the simulated one beside the program).
check_program_folder() {
  local dir=$1 driver=$2 file name import
  local -A shipped=() used=()
  local -a files=() windows=()
  while IFS= read -r -d '' file; do
    files+=("$file")
    case "$file" in *.dll | *.DLL) shipped[$(basename "$file" | lower)]=$file ;; esac
  done < <(find "$dir" \( -path "$dir/simulator" -prune \) -o -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  [ -f "$dir/cos-tester.exe" ] || fail "$dir: no cos-tester.exe"
  # loaded, not imported: the platform plugin the program cannot start without
  [ -f "$dir/platforms/qwindows.dll" ] || fail "$dir: no platforms/qwindows.dll"
  if [ "$driver" = system ] && [ -n "${shipped[veldran.dll]:-}" ]; then
    fail "$dir: a VELDRAN.dll beside the program would hide the card's own driver"
  fi
  if [ "$driver" = shipped ] && [ -z "${shipped[veldran.dll]:-}" ]; then
    fail "$dir: no simulated VELDRAN.dll"
  fi
  for file in "${files[@]}"; do
    "$objdump" -f "$file" | grep -q "file format $format\$" \
      || fail "$file is not a $format file"
    while read -r import; do
      name=$(lower <<<"$import")
      if [ -n "${shipped[$name]:-}" ]; then
        used[$name]=1
      elif [ "$name" = veldran.dll ] && [ "$driver" = system ]; then
        :
      elif [[ "$system_dlls" == *" $name "* ]]; then
        windows+=("$import")
      else
        fail "$file imports $import, which is neither shipped nor Windows' own"
      fi
    done < <("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }')
  done
  for name in "${!shipped[@]}"; do
    case "${shipped[$name]}" in
      "$dir"/platforms/* | "$dir"/styles/*) ;;
      *) [ -n "${used[$name]:-}" ] || fail "${shipped[$name]} is shipped but nothing imports it" ;;
    esac
  done
  echo "$dir: ${#files[@]} files, closed; from Windows: $(printf '%s\n' "${windows[@]}" | lower | sort -u | tr '\n' ' ')"
}

check_program_folder "$folder" system
[ ! -d "$folder/simulator" ] || check_program_folder "$folder/simulator" shipped
