#!/usr/bin/env bash
# --help, --version and a usage error of the GUI program, started from a
# console as Windows starts a GUI program there (no standard handles of its
# own): their text appears in that console. The console is Wine's on a
# pseudo-terminal (script).
#   console_text.sh COS_TESTER_EXE START_WITHOUT_STREAMS_EXE
# Runs with the environment scripts/windows sets up (WINEPREFIX, WINEPATH).
set -euo pipefail
exe=$1 starter=$2
wine=${COS_WINE:-/usr/lib/wine/wine64}
fail() { echo "FAIL: $*" >&2; exit 1; }
# console ARGUMENT: what the console shows, without its control sequences,
# and the exit status last.
console() {
  script -qc "'$wine' '$starter' '$exe' $1; echo \"status \$?\"" /dev/null \
    | sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' | tr -d '\r'
}
shown=$(console --version)
grep -qx "cos-tester [0-9.]*" <<<"$shown" || fail "--version showed: $shown"
grep -qx "status 0" <<<"$shown" || fail "--version: $shown"
shown=$(console --help)
grep -q "^Usage: cos-tester \[options\]" <<<"$shown" || fail "--help showed: $shown"
grep -q -- "--log <file>" <<<"$shown" || fail "--help showed: $shown"
shown=$(console --bogus)
grep -qx "cos-tester: Unknown option 'bogus'. See cos-tester --help." <<<"$shown" \
  || fail "a usage error showed: $shown"
grep -qx "status 2" <<<"$shown" || fail "a usage error: $shown"
echo "--help, --version and a usage error shown in the console; 1 passed, 0 failed"
