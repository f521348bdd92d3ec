#!/usr/bin/env bash
# A Windows release as a user installs it, under Wine in a fresh
# prefix (WINEPREFIX, made by scripts/package), in an X session:
# - the installer, silently: files, Start-menu entries, the entry in the list
#   of installed programs;
# - the installed program with a stand-in VELDRAN.dll where the card's
#   installer puts it, the system folder: it loads that one, lists its cards,
#   watches, stops and closes (real_program.sh);
# - the optional simulated cards: their program loads the simulated driver
#   from its own folder and watches its cards;
# - the console programs: cos-watch.exe against the stand-in, veldran-sim.exe
#   steering the simulated cards' cos-watch.exe (watch_console.py, run by
#   console-run.exe), the program folder on the user's PATH (/PATH);
# - the silent uninstall leaves no file of ours and no entry behind, the
#   PATH as it was, the vendor's key gone;
# - the zip, unpacked, as the installed program.
#   installed_program.sh SETUP.exe RELEASE.zip LOGGING_DRIVER_DIR CONSOLE_RUN.exe
set -euo pipefail
setup=$1 zip=$2 driver=$3 console_run=$4
wine=${COS_WINE:-/usr/lib/wine/wine64}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${WINEPREFIX:-}" ] || fail "no WINEPREFIX"
unset WINEPATH # what the program needs comes with it
wait_wine() { /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/cos-tester"
programs="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
menu_folder() { find "$programs" -maxdepth 1 -name 'cos-tester*' -print -quit 2>/dev/null; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\cos-tester'
ours() { # what of ours is left: files, Start-menu entries, registry keys
  [ ! -e "$folder" ] || echo "$folder"
  menu_folder
  "$wine" reg query "$key" >/dev/null 2>&1 && echo "$key"
  "$wine" reg query 'HKLM\Software\cos-tester developers' >/dev/null 2>&1 \
    && echo 'HKLM\Software\cos-tester developers'
  true
}
user_path() { # the user's PATH, empty when it has none
  { "$wine" reg query 'HKCU\Environment' /v Path 2>/dev/null || true; } | tr -d '\r' \
    | sed -n 's/^ *Path *REG_[A-Z_]* *//p'
}

# The driver the program in FOLDER loads, as a Windows path (Wine's trace
# doubles each backslash).
loaded_driver() { # FOLDER
  WINEDEBUG=+loaddll "$wine" "$1/cos-tester.exe" --version 2>&1 >/dev/null \
    | sed -n 's/.*Loaded L"\([^"]*VELDRAN\.dll\)".*/\1/Ip' | sed -n 1p | sed 's/\\\\/\\/g'
}

[ -z "$(ours)" ] || fail "the fresh prefix already holds cos-tester"
path_before=$(user_path)
"$wine" "$setup" /S /PATH
wait_wine
[ -f "$folder/cos-tester.exe" ] || fail "the silent install put no cos-tester.exe into Program Files"
menu=$(menu_folder)
[ -f "$menu/cos-tester.lnk" ] || fail "no Start-menu entry"
[ -f "$menu/cos-tester (simulated cards).lnk" ] || fail "no Start-menu entry for the simulated cards"
[ ! -e "$folder/VELDRAN.dll" ] || fail "a VELDRAN.dll in the program folder"
entry=$("$wine" reg query "$key" 2>/dev/null | tr -d '\r')
for value in DisplayName DisplayVersion Publisher EstimatedSize UninstallString; do
  grep -q "^ *$value " <<<"$entry" || fail "no $value in the list of installed programs: $entry"
done
for program in cos-watch.exe veldran-sim.exe simulator/cos-watch.exe simulator/veldran-sim.exe; do
  [ -f "$folder/$program" ] || fail "no $program installed"
done
path_after=$(user_path)
[[ "$path_after" == *'C:\Program Files\cos-tester' ]] \
  || fail "the user's PATH without the program folder after /PATH: '$path_after'"
echo "installed silently: $(grep -E '^ *(DisplayName|DisplayVersion|Publisher|EstimatedSize) ' <<<"$entry" | sed 's/  */ /g' | tr '\n' ';')"

# The card's driver, where its vendor's installer puts it.
cp "$driver/VELDRAN.dll" "$drive/windows/system32/VELDRAN.dll"
used=$(loaded_driver "$folder")
[[ "$used" == *'\system32\VELDRAN.dll' ]] || fail "the installed program loads $used, not the system folder's"
"$here/real_program.sh" "$folder/cos-tester.exe" -

# The simulated cards: their own driver, and a watch of them (the event log
# has the watch's lines).
used=$(loaded_driver "$folder/simulator")
[[ "$used" == *'\simulator\VELDRAN.dll' ]] || fail "the simulated cards' program loads $used"
log=$work/calls
source "$here/wine_program.sh"
start "$folder/simulator/cos-tester.exe"
kill "$pid" 2>/dev/null || true
wait_wine
rm -f "$work/watch.csv"
env "$wine" "$folder/simulator/cos-tester.exe" --log "Z:$work/watch.csv" >/dev/null 2>&1 &
pid=$!
disown "$pid"
wait_until 60 "the window" xdotool search --onlyvisible --name '^MainForm$'
window=$(xdotool search --onlyvisible --name '^MainForm$' | sed -n 1p)
sleep 1
border=0 client_top=0
press Go
sleep 2
press Stop
sleep 0.5
wmctrl -c MainForm
# COS_END_LIMIT_S widens the bound where code runs several times slower
# (the emulated 32-bit Wine, whose process end alone can take seconds).
seconds=$(ended_within "${COS_END_LIMIT_S:-10}")
events=$(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "event") column = i; next }
  column && $column ~ /^[0-9]+$/ { n++ } END { print n + 0 }' "$work/watch.csv" 2>/dev/null || echo 0)
[ "$events" -ge 3 ] || fail "the simulated cards gave $events events in 2 s: $(cat "$work/watch.csv")"
echo "simulated cards: their own VELDRAN.dll, $events events in 2 s; exit after close $(printf '%.0f' "$(echo "$seconds * 1000" | bc)") ms"

# The console programs as installed, in a console; Wine hands WINEPREFIX's
# programs no TEST_ variable unless set here.
COS_WINE=$wine COS_WATCH_EXE="$folder/cos-watch.exe" COS_CONSOLE_RUN=$console_run \
  COS_WATCH_DRIVER=standin COS_VELDRAN_SIM_EXE="$folder/simulator/veldran-sim.exe" \
  COS_SIM_WATCH_EXE="$folder/simulator/cos-watch.exe" /usr/bin/python3 "$here/watch_console.py"
wait_wine

"$wine" "$folder/Uninstall.exe" /S
wait_wine
left=$(ours)
[ -z "$left" ] || fail "the silent uninstall left: $left"
[ "$(user_path)" = "$path_before" ] || fail "the uninstall left the user's PATH as '$(user_path)'"
echo "uninstalled silently: no file and no entry left, the vendor's key gone, the PATH as before"

# The zip, unpacked anywhere.
unzip -q "$zip" -d "$drive"
unpacked="$drive/$(basename "$zip" .zip)"
used=$(loaded_driver "$unpacked")
[[ "$used" == *'\system32\VELDRAN.dll' ]] || fail "the unpacked program loads $used"
"$here/real_program.sh" "$unpacked/cos-tester.exe" -
echo "1 passed, 0 failed"
