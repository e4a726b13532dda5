#!/bin/sh
# The .deb on this machine: installed with dpkg, its files, conffiles, user,
# folders and enabled timer checked, its units verified by systemd-analyze,
# the service's command run as _mirstat under a mount namespace in which /
# is read-only but for the state, cache, temporary and node_exporter folders (as
# ProtectSystem=strict has it), and there a text report that decodes CP866
# through iconv's modules, then removed and purged. It really installs
# the package, so it runs only as root with dpkg, and not where a mirstat
# package is already installed (status 77 and a message otherwise); a trap
# purges it on every way out.
# Usage: package_test.sh CPACK BUILD_DIR SAMPLE_LOG
cpack=$1 build=$2 sample=$3
if [ "$(id -u)" != 0 ] || ! command -v dpkg >/dev/null 2>&1; then
  echo "not root, or no dpkg: the package is not installed and checked"
  exit 77
fi
if dpkg-query -W -f='${Status}\n' mirstat 2>/dev/null | grep -qv 'not-installed'; then
  echo "a mirstat package is on this machine already: the test leaves it alone"
  exit 77
fi

out=$build/package-test
# The job's logs, outside /tmp, which the run below replaces (the build
# tree may lie under it).
logs=
status=1
cleanup() {
  dpkg --purge mirstat >/dev/null 2>&1
  rm -rf /var/lib/mirstat /var/cache/mirstat
  [ -z "$logs" ] || rm -rf "$logs"
  [ $status -eq 0 ] || echo "FAILED"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() {
  echo "FAILED: $*"
  exit 1
}

rm -rf "$out"
mkdir -p "$out"
# Its own .deb, so that it does not race the lintian test.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/deb" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
set -- "$out"/deb/*.deb
[ -f "$1" ] || fail "cpack made no .deb"
dpkg -i "$1" || fail "dpkg -i"

# The files, the conffiles, the user, the folders and the enabled timer.
for file in /usr/bin/mirstat /usr/bin/mirstat-export /usr/lib/mirstat/nightly /etc/mirstat/mirstat.conf \
  /etc/cron.d/mirstat /usr/lib/systemd/system/mirstat.service /usr/lib/systemd/system/mirstat.timer \
  /usr/lib/systemd/system/mirstat-mail.service /usr/lib/sysusers.d/mirstat.conf /usr/lib/tmpfiles.d/mirstat.conf \
  /usr/share/doc/mirstat/README.Debian /usr/share/doc/mirstat/examples/apache.conf \
  /usr/share/doc/mirstat/examples/nginx.conf /usr/share/man/man8/mirstat-nightly.8.gz; do
  [ -f "$file" ] || fail "$file is not installed"
done
[ "$(stat -c %a /etc/cron.d/mirstat)" = 644 ] || fail "/etc/cron.d/mirstat is not mode 0644"
conffiles=$(dpkg-query -W -f='${Conffiles}\n' mirstat | awk 'NF { print $1 }' | sort | tr '\n' ' ')
[ "$conffiles" = "/etc/cron.d/mirstat /etc/mirstat/mirstat.conf " ] || fail "the conffiles are: $conffiles"
user=$(getent passwd _mirstat) || fail "no user _mirstat"
case $user in *:/var/lib/mirstat:/usr/sbin/nologin) ;; *) fail "_mirstat is $user" ;; esac
for folder in /var/lib/mirstat /var/lib/mirstat/reports /var/cache/mirstat /var/cache/mirstat/html; do
  [ "$(stat -c %U:%G:%a "$folder")" = _mirstat:_mirstat:755 ] || fail "$folder: $(stat -c %U:%G:%a "$folder")"
done
[ -L /etc/systemd/system/timers.target.wants/mirstat.timer ] || fail "mirstat.timer is not enabled"

if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify /usr/lib/systemd/system/mirstat.timer /usr/lib/systemd/system/mirstat.service \
    /usr/lib/systemd/system/mirstat-mail.service || fail "systemd-analyze verify"
  systemd-analyze security --offline=yes --threshold=49 /usr/lib/systemd/system/mirstat.service >"$out/security" ||
    { cat "$out/security"; fail "systemd-analyze security rates mirstat.service above 4.9"; }
  tail -n 1 "$out/security"
else
  echo "systemd-analyze is not installed (apt-get install systemd): the units are not verified"
fi

# As root, the job refuses and leaves nothing behind.
said=$(/usr/lib/mirstat/nightly 2>&1)
[ $? -eq 2 ] && [ "$said" = "mirstat-nightly: not as root: systemctl start mirstat.service, or runuser -u _mirstat -- /usr/lib/mirstat/nightly" ] ||
  fail "as root, the job says: $said"
[ ! -e /var/lib/mirstat/nightly.lock ] || fail "as root, the job made its lock"

# Nothing configured: the job says so in one line and ends well.
said=$(setpriv --reuid=_mirstat --regid=_mirstat --init-groups /usr/lib/mirstat/nightly) ||
  fail "the job fails with nothing configured"
[ "$said" = "mirstat-nightly: no LOGS in /etc/mirstat/mirstat.conf: nothing to do" ] || fail "it says: $said"

# The service's command as _mirstat, with / read-only but its folders.
logs=$(mktemp -d /var/tmp/mirstat-package-test.XXXXXX) || fail "no folder for the logs"
mkdir -p "$out/tmp"
cp "$sample" "$logs/tosser.log"
# An area named in CP866, for a report that decodes it through iconv's
# modules (/usr/lib/*/gconv), which the sandbox must leave reachable.
printf '2026-12-21 08:00:15 \220\223.\212\223\212\210\215\203: toss - 1 msgs (200 bytes)\n' >"$logs/cp866.log"
chmod -R a+rX "$logs"
chmod 1777 "$out/tmp"
echo "LOGS=$logs/tosser.log* $logs/rotated/*.gz" >>/etc/mirstat/mirstat.conf
# The metrics into node_exporter's folder, writable as the service's
# ReadWritePaths= has it: a folder of _mirstat's own stands in for it in
# the run's namespace, where node_exporter is installed.
prom=/var/lib/prometheus/node-exporter
if [ -d $prom ]; then
  mkdir "$logs/prom"
  chown _mirstat:_mirstat "$logs/prom"
  echo "METRICS=$prom/mirstat.prom" >>/etc/mirstat/mirstat.conf
else
  echo "there is no $prom (apt-get install prometheus-node-exporter): METRICS is not tried"
fi
unshare -m sh -c '
  set -e
  mount --make-rprivate /
  for folder in /var/lib/mirstat /var/cache/mirstat; do mount --bind "$folder" "$folder"; done
  mount --bind "$1" /tmp
  [ ! -d "$2/prom" ] || mount --bind "$2/prom" "$3"
  mount -o remount,bind,ro /
  if touch /usr/lib/mirstat/written 2>/dev/null; then echo "/ is not read-only"; exit 1; fi
  exec setpriv --reuid=_mirstat --regid=_mirstat --init-groups /usr/lib/mirstat/nightly' sh "$out/tmp" "$logs" "$prom" \
  >"$out/run.out" 2>&1
run=$?
cat "$out/run.out"
if /usr/bin/mirstat-export --charset=CP866 --format=text /dev/null >/dev/null 2>&1; then
  unshare -m sh -c '
    set -e
    mount --make-rprivate /
    mount -o remount,bind,ro /
    exec setpriv --reuid=_mirstat --regid=_mirstat --init-groups /usr/bin/mirstat-export --format=text \
      --charset=CP866 "$1/cp866.log"' sh "$logs" >"$out/cp866.out" 2>&1 || fail "the CP866 report failed: $(cat "$out/cp866.out")"
  grep -qx '   1  200 B  100.0%     1  РУ.КУКИНГ' "$out/cp866.out" ||
    fail "the CP866 report does not decode the area in the sandbox: $(cat "$out/cp866.out")"
else
  echo "this build has no --charset yet: the CP866 report is not tried"
fi
if [ -d "$logs/prom" ]; then
  sed -i '/^METRICS=/d' /etc/mirstat/mirstat.conf
  [ "$(ls -A "$logs/prom")" = mirstat.prom ] || fail "the metrics' folder holds: $(ls -A "$logs/prom")"
  [ "$(stat -c %U:%a "$logs/prom/mirstat.prom")" = _mirstat:644 ] || fail "the metrics are not _mirstat's, 0644"
  grep -q '^mirstat_messages_total [0-9]' "$logs/prom/mirstat.prom" || fail "the metrics have no mirstat_messages_total"
fi
[ -f /var/lib/mirstat/history.db ] || fail "the job made no history"
grep -q '</html>' /var/cache/mirstat/html/index.html || fail "the job wrote no page"
[ "$(stat -c %U /var/lib/mirstat/history.db)" = _mirstat ] || fail "the history is not _mirstat's"
if /usr/bin/mirstat-export --format=text /dev/null >/dev/null 2>&1 && [ -x /usr/bin/mirstat-check ]; then
  [ $run -eq 0 ] || fail "the job ended with status $run"
  ls /var/lib/mirstat/reports/*.txt >/dev/null || fail "the job wrote no report"
else
  echo "this build has no mirstat-check or no --format=text yet: the report and the check are not tried"
fi

if [ -d /run/systemd/system ]; then
  systemctl start mirstat.service
  journalctl -u mirstat.service -n 20 --no-pager
  systemctl is-failed -q mirstat.service && fail "mirstat.service failed"
fi

# Removed: the programs go, the conffiles stay; purged: nothing is left
# but the user.
dpkg -r mirstat || fail "dpkg -r"
[ ! -e /usr/bin/mirstat ] && [ ! -e /usr/lib/mirstat/nightly ] || fail "removed, but the programs are there"
[ -f /etc/mirstat/mirstat.conf ] && [ -f /etc/cron.d/mirstat ] || fail "removed, and the conffiles went"
dpkg --purge mirstat || fail "dpkg --purge"
for left in /etc/mirstat /etc/cron.d/mirstat /var/lib/mirstat /var/cache/mirstat \
  /etc/systemd/system/timers.target.wants/mirstat.timer; do
  [ ! -e "$left" ] && [ ! -L "$left" ] || fail "purged, and $left is left"
done
getent passwd _mirstat >/dev/null || fail "purged, and the user went (Debian keeps system users)"
status=0
echo ok
