#!/usr/bin/env bash
# lintian on the Debian package: no error and no warning (none is kept on
# purpose today; one that is would be named here with its reason).
#   lintian.sh PACKAGE.deb
set -euo pipefail
deb=$1
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
findings=$(grep -E '^[EW]: ' <<<"$report" || true)
if [ -n "$findings" ]; then
  echo "lintian.sh: lintian finds in $(basename "$deb"):" >&2
  echo "$findings" >&2
  exit 1
fi
echo "lintian: no errors and no warnings in $(basename "$deb")"
