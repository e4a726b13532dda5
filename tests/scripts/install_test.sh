#!/bin/sh
# The installed tree: the program runs from it, the man page and the
# documents are where they belong.
# Usage: install_test.sh BUILD_DIR MANDIR DOCDIR BINDIR BUILT_PROGRAM EXAMPLE_LOG
set -e
build=$1 mandir=$2 docdir=$3 bindir=$4 program=$5 example=$6
prefix=$build/install-test
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/$mandir/man1/mirstat.1"
test -f "$prefix/$mandir/man1/mirstat-export.1"
test -f "$prefix/$docdir/README.md"
test -f "$prefix/$docdir/LICENSE"
"$prefix/$bindir/mirstat" "$example" >"$build/installed.out" 2>&1
"$program" "$example" 2>&1 | cmp - "$build/installed.out"
"$prefix/$bindir/mirstat-export" -f json "$example" >"$build/installed-export.out"
"${program%/*}/mirstat-export" -f json "$example" | cmp - "$build/installed-export.out"
