"""The nightly job end to end, without systemd.

Usage: nightly_test.py JOB BUILD_DIR WORK_DIR

JOB (dist/nightly) runs on a configuration in WORK_DIR over a fake log
set that grows and rotates between three nights, with the programs of
BUILD_DIR (MIRSTAT_NIGHTLY_BINDIR) and a fake sendmail that keeps what it
is given. Where BUILD_DIR has no mirstat-check, or its mirstat-export no
--format=text, a small stand-in takes its place and the test says so.
"""
import gzip
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

JOB, BUILD, WORK = (os.path.abspath(path) for path in sys.argv[1:4])
LOGS = os.path.join(WORK, 'logs')
STATE = os.path.join(WORK, 'state')
CACHE = os.path.join(WORK, 'cache')
OUTBOX = os.path.join(WORK, 'outbox')
BIN = os.path.join(WORK, 'bin')
CONF = os.path.join(WORK, 'mirstat.conf')
PAGE = os.path.join(CACHE, 'html', 'index.html')
REPORTS = os.path.join(STATE, 'reports')
HISTORY = os.path.join(STATE, 'history.db')
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what)


def write(path, text, mode=0o644):
    with open(path, 'w') as out:
        out.write(text)
    os.chmod(path, mode)


# Stand-ins for the programs that this build may not have yet.
TEXT_STAND_IN = r'''#!/bin/sh
# Stand-in for --format=text: a headline, then the CSV of the same rows.
real=%(real)s
case " $* " in *" --format=text "*) ;; *) exec "$real" "$@" ;; esac
output=
for a in "$@"; do case $a in --output=*) output=${a#--output=} ;; esac; done
set -- $(for a in "$@"; do case $a in --format=text) echo --format=csv ;; --output=*) ;; *) echo "$a" ;; esac; done)
report() { echo "stand-in: $("$real" "$@" | wc -l) rows"; "$real" "$@"; }
if [ -z "$output" ]; then report "$@"; else report "$@" >"$output.tmp" && mv "$output.tmp" "$output"; fi
'''
CHECK_STAND_IN = r'''#!/bin/sh
# Stand-in for mirstat-check: a warning with a line of long output.
echo "MIRSTAT WARNING - 1 of 2 nodes silent for 3 days or more: 2:5020/2 | 'silent_nodes'=1;;;0;2"
echo "2:5020/2 silent for 3 days, last 2026-12-20"
exit 1
'''


def programs():
    os.makedirs(BIN)
    real_export = os.path.join(BUILD, 'mirstat-export')
    probe = subprocess.run([real_export, '--format=text', '/dev/null'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode == 2:
        print('mirstat-export has no --format=text yet: a stand-in writes the report')
        write(os.path.join(BIN, 'mirstat-export'), TEXT_STAND_IN % {'real': real_export}, 0o755)
    else:
        os.symlink(real_export, os.path.join(BIN, 'mirstat-export'))
    real_check = os.path.join(BUILD, 'mirstat-check')
    if os.path.exists(real_check):
        os.symlink(real_check, os.path.join(BIN, 'mirstat-check'))
    else:
        print('there is no mirstat-check yet: a stand-in answers WARNING')
        write(os.path.join(BIN, 'mirstat-check'), CHECK_STAND_IN, 0o755)
    # The fake sendmail keeps each message with the arguments it was given.
    write(os.path.join(BIN, 'sendmail'), '#!/bin/sh\nn=$(ls "%s" | wc -l)\nprintf "%%s\\n" "$*" >"%s/$n.args"\n'
          'cat >"%s/$n.mail"\n' % (OUTBOX, OUTBOX, OUTBOX), 0o755)


def configure(**keys):
    settings = {'LOGS': os.path.join(LOGS, 'tosser.log*') + ' ' + os.path.join(LOGS, 'old', '*.log'),
                'HISTORY': HISTORY, 'PAGE': PAGE, 'REPORTS': REPORTS, 'MAILTO': 'sysop@example.org',
                'SENDMAIL': os.path.join(BIN, 'sendmail') + ' -t -oi', 'WARNING': '2', 'CRITICAL': '30'}
    settings.update(keys)
    write(CONF, '# made by the test\n' + ''.join('  %s = %s\n' % item for item in settings.items() if item[1] is not None))


# Run as root (as the test may be), the job refuses unless told.
BASE_ENV = dict(os.environ, MIRSTAT_NIGHTLY_BINDIR=BIN, MIRSTAT_NIGHTLY_ALLOW_ROOT='1')
BASE_ENV.pop('STATE_DIRECTORY', None)


def job(*arguments, env=None):
    environment = dict(BASE_ENV, **(env or {}))
    return subprocess.run(['sh', JOB, '--config=' + CONF] + list(arguments), env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


line_number = 0


def day_lines(day, nodes):
    """A day's traffic: every line its own time, so that no two are alike."""
    global line_number
    lines = []
    for node in nodes:
        line_number += 1
        stamp = '%s %02d:%02d:%02d' % (day, line_number // 3600 % 24, line_number // 60 % 60, line_number % 60)
        lines.append('%s [01] Sent to %s - %d bytes, 1.0 s, 100 cps\n' % (stamp, node, 1000 + line_number))
        lines.append('%s [01] [Inbound] (%d bytes from %s) x.pkt\n' % (stamp, 500 + line_number, node))
        lines.append('%s RU.FIDO: toss - %d msgs (%d bytes)\n' % (stamp, line_number % 7 + 1, 100 * line_number))
    return ''.join(lines)


def append(name, text):
    with open(os.path.join(LOGS, name), 'a') as log:
        log.write(text)


def rotate():
    """logrotate with delaycompress: .1 is compressed to .2.gz, the log becomes .1."""
    for age in range(8, 1, -1):
        older = os.path.join(LOGS, 'tosser.log.%d.gz' % age)
        if os.path.exists(older):
            os.rename(older, os.path.join(LOGS, 'tosser.log.%d.gz' % (age + 1)))
    first = os.path.join(LOGS, 'tosser.log.1')
    if os.path.exists(first):
        with open(first, 'rb') as plain, gzip.open(os.path.join(LOGS, 'tosser.log.2.gz'), 'wb') as packed:
            packed.write(plain.read())
        os.remove(first)
    os.rename(os.path.join(LOGS, 'tosser.log'), first)
    append('tosser.log', '')


def export(*arguments):
    result = subprocess.run([os.path.join(BUILD, 'mirstat-export')] + list(arguments), stdout=subprocess.PIPE)
    assert result.returncode == 0, arguments
    return result.stdout


def tables(*logs):
    """Both tables, whole and by day, of the history or of the logs given."""
    source = list(logs) or ['--db=' + HISTORY]
    return [export('--by=day', '--table=' + table, *source) for table in ('echoes', 'nodes')]


def files_of(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), 'rb') as f:
                found[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return found


def outbox():
    return sorted(name for name in os.listdir(OUTBOX) if name.endswith('.mail'))


def mail_parts(name, charset='us-ascii'):
    """The headers, unfolded, and the body of a mail in the outbox."""
    text = open(os.path.join(OUTBOX, name), 'rb').read()
    head, _, body = text.partition(b'\n\n')
    check(all(len(line) <= 78 for line in head.split(b'\n')), name + ': every header line within 78 columns')
    check(all(byte in (9, 10) or 32 <= byte < 127 for byte in head), name + ': the headers are ASCII')
    if charset == 'us-ascii':
        check(all(byte in (9, 10) or 32 <= byte < 127 for byte in body), name + ': the body is ASCII')
    headers = dict(line.split(': ', 1) for line in re.sub(r'\n(?=[ \t])', '', head.decode('ascii')).split('\n'))
    encoding = {'us-ascii': '7bit', 'utf-8': '8bit'}[charset]
    check((headers.get('Content-Type'), headers.get('Content-Transfer-Encoding')) ==
          ('text/plain; charset=' + charset, encoding), name + ': ' + charset + ', ' + encoding)
    return headers, body.decode(charset)


def check_state(today):
    # The job's own day, as the job gives it: the clock's would find the
    # history stale.
    result = subprocess.run([os.path.join(BIN, 'mirstat-check'), '--db=' + HISTORY, '-w', '2', '-c', '30',
                             '--today=' + today], stdout=subprocess.PIPE)
    state = {0: 'OK', 1: 'WARNING', 2: 'CRITICAL'}.get(result.returncode, 'UNKNOWN')
    return state, result.stdout.decode('ascii', 'replace').split('\n')[0].split(' | ')[0]


def three_nights():
    append('tosser.log', day_lines('2026-12-20', ['2:5020/1', '2:5020/2', '2:5020/3']))
    append('tosser.log', day_lines('2026-12-21', ['2:5020/1', '2:5020/3']))
    nights = [('2026-12-22', ['2:5020/1']), ('2026-12-23', ['2:5020/1', '2:5020/3']), ('2026-12-24', ['2:5020/3'])]
    for number, (today, nodes) in enumerate(nights):
        yesterday = '2026-12-%02d' % (int(today[-2:]) - 1)
        append('tosser.log', day_lines(yesterday, nodes))
        if number:
            rotate()
            append('tosser.log', day_lines(today, ['2:5020/1']))
        mails = len(outbox())
        result = job('--cron', '--today=' + today)
        check(result.returncode == 0 and result.stdout == b'' and result.stderr == b'',
              'night %s: status 0 and nothing printed under cron (%d, %r)' % (today, result.returncode, result.stderr))
        page = open(PAGE, 'rb').read()
        check(page.startswith(b'<!DOCTYPE html>') and page.rstrip().endswith(b'</html>'), today + ': a whole page')
        report = os.path.join(REPORTS, yesterday + '.txt')
        check(os.path.isfile(report), today + ': the report of the days to yesterday')
        check(len(outbox()) == mails + 1, today + ': one mail')
        if len(outbox()) != mails + 1 or not os.path.isfile(report):
            continue
        name = outbox()[-1]
        headers, body = mail_parts(name)
        state, status_line = check_state(today)
        headline = open(report).readline().rstrip('\n')
        check(headers.get('To') == 'sysop@example.org', today + ': To:')
        check(headers.get('Subject') == '[mirstat] %s: %s' % (state, headline),
              today + ': the subject %r has the state %s and the headline' % (headers.get('Subject'), state))
        check(headers.get('Auto-Submitted') == 'auto-generated' and headers.get('Precedence') == 'bulk',
              today + ': Auto-Submitted and Precedence')
        check(open(os.path.join(OUTBOX, name[:-5] + '.args')).read() == '-t -oi\n', today + ': sendmail -t -oi')
        report_text = open(report).read()
        if state == 'OK':
            check(body == report_text, today + ': an OK mail is the report')
        else:
            check(body.startswith(status_line + '\n') and body.endswith('\n' + report_text),
                  today + ": the check's lines, then the report")
    logs = [os.path.join(LOGS, name) for name in ('tosser.log.2.gz', 'tosser.log.1', 'tosser.log')]
    check(tables() == tables(*logs), 'the history after three nights equals one export over the distinct logs')


def killed_at_random():
    """Killed at any moment, a run leaves the page and the report whole: the night before's or its own."""
    before = files_of(STATE), files_of(CACHE)
    append('tosser.log', day_lines('2026-12-25', ['2:5020/1', '2:5020/3']) * 3)
    shutil.copytree(STATE, STATE + '.saved')
    shutil.copytree(CACHE, CACHE + '.saved')
    done = job('--today=2026-12-26', env={'MONITOR_SERVICE_RESULT': 'success'})
    check(done.returncode == 0, 'the night of the kills runs (%r)' % done.stderr)
    after = files_of(STATE), files_of(CACHE)
    random.seed(os.getpid())
    for attempt in range(8):
        for saved, live in ((STATE + '.saved', STATE), (CACHE + '.saved', CACHE)):
            shutil.rmtree(live)
            shutil.copytree(saved, live)
        process = subprocess.Popen(['sh', JOB, '--config=' + CONF, '--today=2026-12-26'], start_new_session=True,
                                   env=BASE_ENV, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(0, 0.1))  # a whole run takes about 0.08 s
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        for what, old, new in (('page', before[1], after[1]), ('report', before[0], after[0])):
            now = files_of(CACHE if what == 'page' else STATE)
            for name, content in now.items():
                if re.fullmatch(r'reports/\d{4}-\d\d-\d\d\.txt|html/index\.html', name):
                    check(content in (old.get(name), new.get(name)),
                          'kill %d: %s is the night before\'s or the new one, whole' % (attempt, name))
    shutil.rmtree(STATE + '.saved')
    shutil.rmtree(CACHE + '.saved')
    # The mail that systemd's mirstat-mail.service sends: the run's own,
    # or, for a run that was killed before it wrote one, its failure.
    mails = len(outbox())
    os.remove(os.path.join(STATE, 'nightly.mail')) if os.path.exists(os.path.join(STATE, 'nightly.mail')) else None
    sent = job('--mail', env={'MONITOR_SERVICE_RESULT': 'signal', 'MONITOR_EXIT_CODE': 'killed',
                              'MONITOR_EXIT_STATUS': 'KILL'})
    check(sent.returncode == 0 and len(outbox()) == mails + 1, 'a killed run gets its mail of failure')
    if len(outbox()) == mails + 1:
        headers, body = mail_parts(outbox()[-1])
        check(headers['Subject'].startswith('[mirstat] FAILED') and 'signal: killed KILL' in body,
              'the failure mail says how the run ended: %r' % body)


def without_recipient_and_with_faults():
    mails = len(outbox())
    configure(MAILTO=None)
    result = job('--cron', '--today=2026-12-26')
    check(result.returncode == 0 and result.stdout == result.stderr == b'', 'no recipient: a quiet run')
    check(len(outbox()) == mails and not os.path.exists(os.path.join(STATE, 'nightly.mail')), 'no recipient, no mail')
    check(job('--mail').returncode == 0 and len(outbox()) == mails, 'no recipient: --mail sends nothing')

    # A missing log: the line that names it, status 1, nothing changed.
    before = files_of(STATE), files_of(CACHE), tables()
    missing = os.path.join(LOGS, 'gone.log')
    configure(LOGS=os.path.join(LOGS, 'tosser.log*') + ' ' + missing, MAILTO=None)
    result = job('--today=2026-12-26')
    check(result.returncode == 1, 'a missing log: status 1')
    check(result.stderr == b'mirstat-export: %s: No such file or directory\n' % missing.encode(),
          'a missing log: the line that names it (%r)' % result.stderr)
    after = files_of(STATE), files_of(CACHE), tables()
    for part in before[0]:
        if part.startswith('nightly.'):
            after[0].pop(part, None)
    check({k: v for k, v in before[0].items() if not k.startswith('nightly.')} == after[0], 'a missing log: the history and the reports as they were')
    check(before[1] == after[1] and before[2] == after[2], 'a missing log: the page and the figures as they were')

    # A history that is not one: a clear line, status 1, the page and the
    # reports left as they were.
    configure()
    saved = open(HISTORY, 'rb').read()
    write(HISTORY, 'not a history\n')
    before = files_of(CACHE), files_of(REPORTS)
    result = job('--today=2026-12-27')
    check(result.returncode == 1 and b'not a mirstat history' in result.stderr, 'a foreign history: its line and status 1')
    check(files_of(CACHE) == before[0] and files_of(REPORTS) == before[1], 'a foreign history: the page and reports as they were')
    with open(HISTORY, 'wb') as history:
        history.write(saved)

    # Nothing configured: one line for the journal, nothing under cron.
    configure(LOGS=None)
    result = job()
    check((result.returncode, result.stdout) == (0, b'mirstat-nightly: no LOGS in %s: nothing to do\n' % CONF.encode()),
          'nothing configured: one line (%r)' % result.stdout)
    check(job('--cron').returncode == 0 and job('--cron').stdout == b'', 'nothing configured, under cron: nothing')

    # The configuration is read, never run: no variable, command or quote.
    canary = os.path.join(WORK, 'canary')
    configure(LOGS=os.path.join(LOGS, 'tosser.log') + ' ' + os.path.join(LOGS, '$(touch ' + canary + ')*'),
              SENDMAIL=os.path.join(BIN, 'sendmail') + ' `touch ' + canary + '`')
    result = job('--cron', '--today=2026-12-27')
    check(not os.path.exists(canary), 'the configuration runs no command')
    write(CONF, 'HISTORY=%s\nLOGS=%s\nLOGZ=x\n' % (HISTORY, LOGS))
    result = job()
    check((result.returncode, result.stderr) == (2, b"mirstat-nightly: %s:3: unknown key 'LOGZ'\n" % CONF.encode()),
          'an unknown key: status 2 and its line (%r)' % result.stderr)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    for folder in (LOGS, os.path.join(LOGS, 'old'), OUTBOX):
        os.makedirs(folder)
    programs()
    configure()
    three_nights()
    killed_at_random()
    without_recipient_and_with_faults()
    if failures:
        sys.exit('%d failed' % len(failures))
    print('ok')


main()
