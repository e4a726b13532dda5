#!/usr/bin/env python3
"""The cron line, the monit stanza and the Icinga 2 CheckCommand of
mirstat-check's man page, run as they stand, with the built program in
place of /usr/bin/mirstat-check and a history made from EXAMPLE_LOG in place
of /var/lib/mirstat/history.db: each prints what the guidelines ask (one
status line, or nothing when --quiet and OK) with a status of 0 to 3 and
nothing on standard error. Where Debian's monit is installed, `monit -t`
accepts the stanza; elsewhere that part is skipped and said so.

Usage: check_monitoring.py PAGE MIRSTAT_CHECK MIRSTAT_EXPORT EXAMPLE_LOG FOLDER
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

page_path, check, export, log, folder = sys.argv[1:6]
page = open(page_path, encoding='utf-8').read().replace('\\-', '-').replace('\\(aq', "'")
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
history = os.path.join(folder, 'history.db')
subprocess.run([export, '--db=' + history, '-o', os.devnull, log], check=True)
faults = []


def place(text):
    return text.replace('/usr/bin/mirstat-check', check).replace('/var/lib/mirstat/history.db', history)


def judge(what, argv, quiet):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = result.stdout.decode('latin-1')
    lines = out.split('\n')
    if result.returncode not in (0, 1, 2, 3):
        faults.append('%s: exit status %d' % (what, result.returncode))
    if result.stderr:
        faults.append('%s: wrote on standard error: %r' % (what, result.stderr))
    if quiet and result.returncode == 0:
        if out:
            faults.append('%s: --quiet and OK, but printed %r' % (what, out))
    elif not re.match(r'MIRSTAT (OK|WARNING|CRITICAL|UNKNOWN) - [^\n]+\n', out) or lines[-1] != '':
        faults.append('%s: no status line: %r' % (what, out))
    print('%s: status %d: %s' % (what, result.returncode, lines[0]))


cron = re.search(r'^15 7 \* \* \* (.*)$', page, re.M)
monit = re.search(r'^(check program mirstat with path "(.*)"\n(?:    .*\n)*)', page, re.M)
icinga = re.search(r'^object CheckCommand "mirstat" \{\n(.*?)^\}', page, re.M | re.S)
if not (cron and monit and icinga):
    sys.exit('the page lacks the cron line, the monit stanza or the Icinga command')

cron_argv = shlex.split(place(cron.group(1)))
cron_argv[0] = check if cron_argv[0] == 'mirstat-check' else cron_argv[0]
judge('cron', cron_argv, '--quiet' in cron_argv)
judge('monit', shlex.split(place(monit.group(2))), False)

body = place(icinga.group(1))
command = re.search(r'command = \[ "([^"]*)" \]', body).group(1)
values = dict(re.findall(r'vars\.(\w+) = "?([^"\n]*)"?', body))
argv = [command]
for option, macro in re.findall(r'"(--?[a-z-]+)" = "\$(\w+)\$"', body):
    argv += [option, values[macro]]
for option, macro in re.findall(r'"(--?[a-z-]+)" = \{\s*set_if = "\$(\w+)\$"', body):
    if values[macro] == 'true':
        argv.append(option)
judge('icinga', argv, False)

monit_program = shutil.which('monit')
if monit_program:
    control = os.path.join(folder, 'monitrc')
    with open(control, 'w') as out:
        out.write('set daemon 60\n' + place(monit.group(1)))
    os.chmod(control, 0o600)
    result = subprocess.run([monit_program, '-t', '-c', control], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    print('monit -t: %s' % result.stdout.decode('latin-1').strip())
    if result.returncode != 0:
        faults.append('monit -t refused the stanza')
else:
    print('monit is not installed (apt-get install monit): the stanza was not given to monit -t')

if faults:
    sys.exit('\n'.join(faults))
print('monitoring ok')
