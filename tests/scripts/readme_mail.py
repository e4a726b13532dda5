"""The README's sample of the morning mail is what the nightly job sends.

Usage: readme_mail.py README JOB BUILD_DIR LOG WORK_DIR

JOB (dist/nightly) runs once, as cron runs it, on the night of 2026-12-28
over LOG, with the programs of BUILD_DIR and a sendmail that keeps the
message. The README shows the history at its place in the package,
/var/lib/mirstat/history.db, where the run had a folder of its own.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

readme_path, job, build, log, work = sys.argv[1:6]
work = os.path.abspath(work)
shutil.rmtree(work, ignore_errors=True)
for folder in ('logs', 'state', 'bin', 'outbox'):
    os.makedirs(os.path.join(work, folder))
shutil.copy(log, os.path.join(work, 'logs', 'tosser.log'))
for program in ('mirstat-export', 'mirstat-check'):
    os.symlink(os.path.abspath(os.path.join(build, program)), os.path.join(work, 'bin', program))
sendmail = os.path.join(work, 'bin', 'sendmail')
with open(sendmail, 'w') as out:
    out.write('#!/bin/sh\ncat >"%s/mail"\n' % os.path.join(work, 'outbox'))
os.chmod(sendmail, 0o755)
history = os.path.join(work, 'state', 'history.db')
config = os.path.join(work, 'mirstat.conf')
with open(config, 'w') as out:
    out.write('LOGS=%s/logs/tosser.log*\nHISTORY=%s\nPAGE=%s/state/index.html\nREPORTS=%s/state/reports\n'
              'MAILTO=root\nSENDMAIL=%s -t -oi\n' % (work, history, work, work, sendmail))

environment = dict(os.environ, MIRSTAT_NIGHTLY_BINDIR=os.path.join(work, 'bin'), MIRSTAT_NIGHTLY_ALLOW_ROOT='1')
run = subprocess.run(['sh', job, '--config=' + config, '--today=2026-12-28', '--cron'], env=environment,
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
if run.returncode != 0:
    sys.exit('the nightly job failed (status %d): %s' % (run.returncode, run.stdout.decode('utf-8', 'replace')))
with open(os.path.join(work, 'outbox', 'mail'), encoding='utf-8') as mail:
    sent = mail.read().replace(history, '/var/lib/mirstat/history.db')

readme = open(readme_path, encoding='utf-8').read()
shown = re.findall(r'^```\n(To: .*?)^```$', readme, re.S | re.M)
if len(shown) != 1:
    sys.exit('README.md shows %d samples of the mail, not one' % len(shown))
if shown[0] != sent:
    sys.stdout.writelines(difflib.unified_diff(shown[0].splitlines(True), sent.splitlines(True), 'README.md', 'sent'))
    sys.exit('README.md does not show the mail that the nightly job sends')
