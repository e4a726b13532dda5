#!/bin/sh
# The installed programs carry the hardening that Debian asks of its
# packages, by devscripts' hardening-check: PIE, stack protector, fortified
# libc calls, RELRO and immediate binding, and control-flow protection where
# the C runtime's start files carry it (Debian 12's do not, so no program
# linked there can). A program whose every fortifiable call the compiler
# proved in bounds calls no checking variant, and hardening-check then says
# "only unprotected functions found" although it was built with
# _FORTIFY_SOURCE: that verdict is taken for the programs named after
# --unfortified. Skipped (status 77) without hardening-check.
# Usage: hardening.sh BUILD_DIR BINDIR CXX [--unfortified PROGRAM...]
build=$1 bindir=$2 cxx=$3
shift 3
[ "$1" = --unfortified ] && shift
if ! command -v hardening-check >/dev/null 2>&1; then
  echo "hardening-check is not installed (apt-get install devscripts): the programs are not checked"
  exit 77
fi
prefix=$build/hardening-test
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --strip >/dev/null || exit 1
options=
start=$("$cxx" -print-file-name=Scrt1.o)
if ! readelf -n "$start" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
  options=--nocfprotection
fi
status=0
for program in mirstat mirstat-export mirstat-check; do
  report=$(hardening-check $options "$prefix/$bindir/$program")
  verdict=$?
  echo "$report"
  if [ $verdict -ne 0 ]; then
    case " $* " in
      *" $program "*)
        # Only the fortify line may fail, and only in that way.
        if echo "$report" | grep -v ': yes' | grep -v '^/' | grep -v 'Stack clash protection: unknown' |
            grep -v 'Control flow integrity' | grep -qv 'Fortify Source functions: no, only unprotected functions found!'; then
          status=1
        fi ;;
      *) status=1 ;;
    esac
  fi
done
exit $status
