#!/bin/sh
# Debian's own checker accepts the package: lintian reports no error and no
# warning on the .deb that cpack makes from this build (informational tags
# may stay, and in a hardened build none on hardening). Without lintian the
# test is skipped (status 77).
# Usage: lintian.sh CPACK BUILD_DIR [--hardened]
cpack=$1 build=$2 hardened=$3
if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed (apt-get install lintian): the package is not checked"
  exit 77
fi
out=$build/lintian-test
rm -rf "$out"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
set -- "$out"/*.deb
[ -f "$1" ] || { echo "cpack made no .deb"; cat "$out.log"; exit 1; }
report=$(lintian --fail-on error,warning --display-info --info "$@") || { echo "$report"; exit 1; }
echo "$report"
if [ "$hardened" = --hardened ] && echo "$report" | grep -q '^[EWI]: .*hardening-'; then
  echo "lintian has hardening tags"
  exit 1
fi
