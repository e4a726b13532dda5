# mirstat's nightly run where systemd is not running (mirstat.timer does it
# where it is), after cron.daily's logrotate. See mirstat-nightly(8).
SHELL=/bin/sh
PATH=/usr/bin:/bin
MAILTO=root

52 6 * * *  _mirstat  [ ! -d /run/systemd/system ] && [ -x /usr/lib/mirstat/nightly ] && /usr/lib/mirstat/nightly --cron
