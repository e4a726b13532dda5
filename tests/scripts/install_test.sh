#!/bin/sh
# The installed tree: the program runs from it on the installed example
# log, the man pages (compressed) and the documents are where they belong,
# and nothing is installed outside the prefix.
# Usage: install_test.sh BUILD_DIR MANDIR DOCDIR BINDIR BUILT_PROGRAM EXAMPLE_LOG PAGE...
set -e
build=$1 mandir=$2 docdir=$3 bindir=$4 program=$5 example=$6
shift 6
prefix=$build/install-test
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# Nothing outside the prefix, where DESTDIR shows it: the nightly run's
# system files (/etc, units, cron) are the .deb's alone.
destdir=$build/install-test-destdir
rm -rf "$destdir"
DESTDIR=$destdir cmake --install "$build" --prefix /prefix >/dev/null
outside=$(find "$destdir" -mindepth 1 -maxdepth 1 ! -name prefix)
[ -z "$outside" ] || { echo "installed outside the prefix: $outside"; exit 1; }
for page in "$@"; do
  gzip -dc "$prefix/$mandir/man1/$page.gz" | cmp - "$build/$page"
done
for document in README.md LICENSE copyright changelog.gz examples/sample.log; do
  test -f "$prefix/$docdir/$document"
done
cmp "$example" "$prefix/$docdir/examples/sample.log"
gzip -dc "$prefix/$docdir/changelog.gz" | head -n 1 | grep -q '^mirstat ([0-9.]*) '
"$prefix/$bindir/mirstat" "$prefix/$docdir/examples/sample.log" >"$build/installed.out" 2>&1
"$program" "$example" 2>&1 | cmp - "$build/installed.out"
"$prefix/$bindir/mirstat-export" -f json "$example" >"$build/installed-export.out"
"${program%/*}/mirstat-export" -f json "$example" | cmp - "$build/installed-export.out"
"$prefix/$bindir/mirstat-check" --today=2026-12-23 "$example" >"$build/installed-check.out"
"${program%/*}/mirstat-check" --today=2026-12-23 "$example" | cmp - "$build/installed-check.out"
test -f "$prefix/share/bash-completion/completions/mirstat-check"
