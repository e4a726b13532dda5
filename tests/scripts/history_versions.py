"""The history's stored format is pinned by a fixture per version,
tests/e2e/fixtures/history/vN/: history.db, made by that version's
mirstat-export with recipe.sh from the logs beside it, and expected.txt,
what it printed from that history ("$ OPTIONS" lines, each followed by its
output). These files are never rewritten: a new version adds its own
folder, and its upgrade must read every older one.

For every version: a run that only reads its history prints expected.txt
and leaves the file as it was; a recording run over its logs, which hold
nothing new, prints the same afterwards (an older version is upgraded on
the way). For the newest version: recipe.sh run by this mirstat-export
makes a history that holds exactly what history.db holds.

Usage: history_versions.py FIXTURES_DIR MIRSTAT_EXPORT WORK_DIR
"""
import os
import re
import shlex
import shutil
import sqlite3
import subprocess
import sys

fixtures, program, work = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
versions = sorted((int(name[1:]), os.path.join(fixtures, name))
                  for name in os.listdir(fixtures) if re.fullmatch(r'v[0-9]+', name))
if not versions:
    sys.exit('no history fixtures in ' + fixtures)
faults = []


def expected_runs(folder):
    text = open(os.path.join(folder, 'expected.txt'), encoding='latin-1').read()
    return re.findall(r'^\$ ([^\n]*)\n(.*?)(?=^\$ |\Z)', text, re.M | re.S)


def check_outputs(folder, db, what):
    for options, shown in expected_runs(folder):
        run = subprocess.run([program, '--db=' + db] + shlex.split(options), cwd=os.path.dirname(db),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0 or run.stdout.decode('latin-1') != shown:
            faults.append('%s: %s: mirstat-export %s printed otherwise (status %d): %s' %
                          (os.path.basename(folder), what, options, run.returncode, run.stderr.decode()))


def dump(db):
    connection = sqlite3.connect(db)
    lines = sorted(connection.iterdump())
    version = connection.execute('PRAGMA user_version').fetchone()[0]
    connection.close()
    return lines, version


def fresh(name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


for number, folder in versions:
    logs = [name for name in os.listdir(folder) if name.startswith('tosser.log')]
    here = fresh('v%d-read' % number)
    db = os.path.join(here, 'history.db')
    shutil.copy(os.path.join(folder, 'history.db'), db)
    before = open(db, 'rb').read()
    check_outputs(folder, db, 'read only')
    if open(db, 'rb').read() != before:
        faults.append('v%d: a run that only reads the history changed it' % number)
    for name in logs:
        shutil.copy(os.path.join(folder, name), here)
    run = subprocess.run([program, '--db=' + db, '-o', '/dev/null'] + sorted(logs), cwd=here,
                         stderr=subprocess.PIPE)
    if run.returncode != 0:
        faults.append('v%d: recording its logs again failed: %s' % (number, run.stderr.decode()))
    check_outputs(folder, db, 'recorded again')

newest, folder = versions[-1]
here = fresh('v%d-made' % newest)
made = subprocess.run(['sh', os.path.join(folder, 'recipe.sh'), folder, program], cwd=here,
                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
if made.returncode != 0:
    faults.append('v%d: recipe.sh failed: %s' % (newest, made.stdout.decode()))
else:
    stored, version = dump(os.path.join(folder, 'history.db'))
    now, now_version = dump(os.path.join(here, 'history.db'))
    if version != newest or now_version != newest:
        faults.append('v%d: the fixture says version %d and this program writes %d: a new version needs '
                      'a fixture of its own' % (newest, version, now_version))
    elif stored != now:
        extra = [line for line in now if line not in stored][:5]
        gone = [line for line in stored if line not in now][:5]
        faults.append('v%d: this program stores otherwise than the version-%d fixture: a change of the '
                      'stored format is a new version with its upgrade.\n  now: %s\n  was: %s' %
                      (newest, newest, '\n       '.join(extra), '\n       '.join(gone)))
if faults:
    sys.exit('\n'.join(faults))
