"""The README's crontab for a system without the package runs as it stands.

Usage: readme_cron.py README BUILD_DIR WORK_DIR

Each line of the crontab runs in sh, as cron runs it (a \\% read as %),
with the programs of BUILD_DIR first on the PATH, a stand-in for mail(1)
that keeps what it is given, HOME in WORK_DIR, and the tosser's log
/var/log/ftn/tosser.log in WORK_DIR too: the ten days to yesterday, by the
local date, with one node that falls silent four days before. The first
line must write the page, the second mail the week's report with its
headline as the subject and what changed yesterday, and the third run the
check.
"""
import datetime
import os
import re
import shutil
import subprocess
import sys

readme_path, build, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
shutil.rmtree(work, ignore_errors=True)
home, logs, tmp, stubs = (os.path.join(work, name) for name in ('home', 'log', 'tmp', 'bin'))
for folder in (os.path.join(home, 'public_html'), logs, tmp, stubs):
    os.makedirs(folder)
with open(os.path.join(stubs, 'mail'), 'w') as out:
    out.write('#!/bin/sh\nprintf "%%s\\n" "$*" >"%s/args"\ncat >"%s/body"\n' % (work, work))
os.chmod(os.path.join(stubs, 'mail'), 0o755)

today = datetime.date.today()
with open(os.path.join(logs, 'tosser.log'), 'w') as log:
    for back in range(10, 0, -1):
        day = today - datetime.timedelta(days=back)
        for number, node in enumerate(['2:5020/1', '2:5020/2'] + (['1:103/705'] if back > 4 else [])):
            log.write('%s 06:%02d:00 [01] Sent to %s - %d bytes, 1.0 s, 100 cps\n' % (day, number, node, 1000 + back))
            log.write('%s 06:%02d:01 RU.FIDO: toss - %d msgs (%d bytes)\n' % (day, number, back, 500 * back))

readme = open(readme_path, encoding='utf-8').read()
block = re.search(r'three lines of a sysop.s crontab.*?^```sh\n(.*?)^```$', readme, re.S | re.M)
if not block:
    sys.exit('README.md shows no crontab for a system without the package')
lines = [line for line in block.group(1).split('\n') if re.match(r'[0-9*]', line)]
if len(lines) != 3:
    sys.exit('README.md shows %d crontab lines, not three' % len(lines))
environment = dict(os.environ, HOME=home, PATH=':'.join([stubs, build, '/usr/bin', '/bin']))
statuses = []
for line in lines:
    command = line.split(None, 5)[5].replace('\\%', '%').replace('/var/log/ftn/', logs + '/')
    command = command.replace('/var/tmp/', tmp + '/')
    run = subprocess.run(['sh', '-c', command], env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    statuses.append(run.returncode)
    if run.stderr:
        print('%s\n  said: %s' % (command, run.stderr.decode('utf-8', 'replace')))

failures = []
if statuses[0] != 0 or not open(os.path.join(home, 'public_html', 'mirstat.html')).read().startswith('<!DOCTYPE'):
    failures.append('the first line wrote no page (status %d)' % statuses[0])
yesterday = today - datetime.timedelta(days=1)
body = open(os.path.join(work, 'body')).read() if os.path.exists(os.path.join(work, 'body')) else ''
arguments = open(os.path.join(work, 'args')).read() if os.path.exists(os.path.join(work, 'args')) else ''
if statuses[1] != 0 or arguments != '-s %s sysop\n' % body.split('\n')[0]:
    failures.append('the second line mailed no report under its headline (status %d)' % statuses[1])
if not body.startswith('%s..%s:' % (today - datetime.timedelta(days=7), yesterday)) or \
        'What changed: %s against %s' % (yesterday, yesterday - datetime.timedelta(days=1)) not in body:
    failures.append('the report is not of the week to yesterday, with what changed yesterday:\n' + body)
if statuses[2] not in (0, 1, 2):
    failures.append('the check did not check (status %d)' % statuses[2])
sys.exit('\n'.join(failures) or None)
