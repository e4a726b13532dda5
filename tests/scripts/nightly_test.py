"""The nightly job end to end, without systemd.

Usage: nightly_test.py JOB BUILD_DIR WORK_DIR

JOB (dist/nightly) runs on a configuration in WORK_DIR over a fake log
set that grows and rotates between three nights, with the programs of
BUILD_DIR (MIRSTAT_NIGHTLY_BINDIR) and a fake sendmail that keeps what it
is given. Where BUILD_DIR has no mirstat-check, or its mirstat-export no
--format=text, a small stand-in takes its place and the test says so.
"""
import fcntl
import grp
import gzip
import os
import pwd
import random
import re
import shutil
import sqlite3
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
    return sorted((name for name in os.listdir(OUTBOX) if name.endswith('.mail')), key=lambda name: int(name[:-5]))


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


def raw_config(lines):
    with open(CONF, 'wb') as out:
        out.write(b''.join(line if isinstance(line, bytes) else line.encode() for line in lines))


def settings_lines(form='%s=%s\n', **keys):
    settings = {'LOGS': os.path.join(LOGS, 'tosser.log*'), 'HISTORY': HISTORY, 'PAGE': PAGE, 'REPORTS': REPORTS,
                'MAILTO': 'sysop@example.org', 'SENDMAIL': os.path.join(BIN, 'sendmail') + ' -t -oi',
                'WARNING': '2', 'CRITICAL': '30'}
    settings.update(keys)
    return [form % item for item in settings.items() if item[1] is not None]


def kept():
    """What a run may change but the night's lines and mail."""
    return ({k: v for k, v in files_of(STATE).items() if not k.startswith('nightly.')}, files_of(CACHE), outbox())


def config_forms_and_faults():
    """What people write by habit is read; every fault is named in the mail, and nothing else happens."""
    append('tosser.log', day_lines('2026-12-26', ['2:5020/1', '2:5020/3']))
    forms = [('a byte-order mark', '%s=%s\n', '\ufeff'), ('export', 'export %s=%s\n', ''),
             ('double quotes', '%s="%s"\n', ''), ('single quotes', "%s='%s'\n", ''),
             ('a comment after blanks', '%s=%s  # the %s\n', ''), ('quotes and a comment', '\t%s = "%s"\t# x\n', ''),
             ('blanks around', ' %s\t=  %s \n', '')]
    for name, form, start in forms:
        lines = [form % ((key, value, key) if form.count('%s') == 3 else (key, value))
                 for key, value in (line.rstrip('\n').split('=', 1) for line in settings_lines(
                     LOGS=os.path.join(LOGS, 'tosser.log*') + ' ' + os.path.join(LOGS, 'old', '*.log')))]
        lines[0] = start + lines[0]
        raw_config(lines)
        mails = len(outbox())
        result = job('--cron', '--today=2026-12-27')
        check((result.returncode, result.stdout, result.stderr) == (0, b'', b''),
              '%s: the night runs (%d, %r)' % (name, result.returncode, result.stderr))
        check(len(outbox()) == mails + 1, name + ': one mail')
        if len(outbox()) == mails + 1:
            headers, _ = mail_parts(outbox()[-1])
            check(headers['To'] == 'sysop@example.org' and not headers['Subject'].startswith('[mirstat] FAILED'),
                  name + ': the mail of a good night (%r)' % headers['Subject'])
            check(open(os.path.join(OUTBOX, outbox()[-1][:-5] + '.args')).read() == '-t -oi\n',
                  name + ': SENDMAIL split into its words')

    base = settings_lines()
    refused = ("invalid threshold '%s' for --%s: use WARN[,CRIT], each a range of whole numbers as 10, 10:, ~:10, "
               "10:20 or @10:20")
    faults = [
        (['LOGZ=x\n'], ":%d: unknown key 'LOGZ'", 'sysop@example.org'),
        (['LOGS\n'], ':%d: not KEY=value', 'sysop@example.org'),
        (['KEEP=0\n'], ":%d: KEEP: '0' is not a number of days from 1 up", 'sysop@example.org'),
        (['KEEP_HOURS=-1\n'], ":%d: KEEP_HOURS: '-1' is not a number of days from 0 up", 'sysop@example.org'),
        (['WARNING=0\n'], ":%d: WARNING: '0' is not a number of days from 1 to 89", 'sysop@example.org'),
        (['CRITICAL=90\n'], ":%d: CRITICAL: '90' is not a number of days from 1 to 89", 'sysop@example.org'),
        (['WARNING=five\n'], ":%d: WARNING: 'five' is not a number of days from 1 to 89", 'sysop@example.org'),
        (['WARNING=5\n', 'CRITICAL=3\n'], ': WARNING 5 is more than CRITICAL 3', 'sysop@example.org'),
        (['TOSSED=5:1\n'], ":%d: TOSSED: '5:1' is refused by mirstat-check: " + refused % ('5:1', 'tossed'),
         'sysop@example.org'),
        (['RECEIVED="lots"\n'], ":%d: RECEIVED: 'lots' is refused by mirstat-check: " +
         refused % ('lots', 'received'), 'sysop@example.org'),
        (['CHARSET=KOI9\n'], ":%d: CHARSET: 'KOI9' is refused by mirstat-check: unknown character set 'KOI9' "
         "for --charset: 'iconv --list' names those known", 'sysop@example.org'),
        (['UNUSUAL=0\n'], ":%d: UNUSUAL: '0' is refused by mirstat-check: invalid factor '0' for --unusual: "
         "use a decimal number above 0, as 4 or 2.5", 'sysop@example.org'),
        (['HISTORY=history.db\n'], ":%d: HISTORY: 'history.db' is not an absolute path", 'sysop@example.org'),
        (['METRICS=mirstat.prom\n'], ":%d: METRICS: 'mirstat.prom' is not an absolute path", 'sysop@example.org'),
        (['NODELIST=nodelist/NODELIST.*\n'], ":%d: NODELIST: 'nodelist/NODELIST.*' is not an absolute path",
         'sysop@example.org'),
        (["ECHOLIST='~/ELIST.NA'\n"], ":%d: ECHOLIST: '~/ELIST.NA' is not an absolute path", 'sysop@example.org'),
        (['LOGS=%s tosser.log\n' % os.path.join(LOGS, 'tosser.log')], ":%d: LOGS: 'tosser.log' is not an absolute path",
         'sysop@example.org'),
        (["PAGE='%s' x\n" % PAGE], ':%d: PAGE: text after the closing quote', 'sysop@example.org'),
        (['MAILTO="sysop@example.org\n'], ':%d: MAILTO: the quote is not closed', 'root'),
        (['MAILTO=sysop@example.org;reboot\n'], ":%d: MAILTO: 'sysop@example.org;reboot' is not a list of addresses",
         'root'),
    ]
    for extra, message, recipient in faults:
        raw_config(base + extra)
        message = 'mirstat-nightly: ' + CONF + (message % len(base + extra) if '%d' in message else message)
        before = kept()
        result = job('--cron', '--today=2026-12-27')
        check((result.returncode, result.stdout, result.stderr) == (2, b'', b''),
              '%r: status 2 and nothing printed under cron (%d, %r)' % (extra, result.returncode, result.stderr))
        after = kept()
        check(before[:2] == after[:2], '%r: the history, reports and page as they were' % extra)
        check(len(after[2]) == len(before[2]) + 1, '%r: one mail' % extra)
        if len(after[2]) == len(before[2]) + 1:
            headers, body = mail_parts(outbox()[-1])
            check(headers['To'] == recipient and headers['Subject'] == '[mirstat] FAILED: the nightly run of 2026-12-27',
                  '%r: FAILED, to %s (%r)' % (extra, recipient, headers))
            check(body == message + '\n\n', '%r: the mail names the fault (%r)' % (extra, body[:300]))

    # Under systemd: the run leaves its lines in STATE_DIRECTORY, and the
    # mail unit, reading the same faulty configuration, sends them.
    state_directory = os.path.join(WORK, 'state-directory')
    os.makedirs(state_directory)
    raw_config(base + ['KEEP=0\n', 'LOGZ=x\n'])
    lines = ("mirstat-nightly: %s:%d: KEEP: '0' is not a number of days from 1 up\n"
             "mirstat-nightly: %s:%d: unknown key 'LOGZ'\n" % (CONF, len(base) + 1, CONF, len(base) + 2)).encode()
    result = job('--today=2026-12-27', env={'STATE_DIRECTORY': state_directory})
    check((result.returncode, result.stderr) == (2, lines), 'systemd: the faults in the journal (%r)' % result.stderr)
    check(open(os.path.join(state_directory, 'nightly.errors'), 'rb').read() == lines,
          'systemd: the faults in STATE_DIRECTORY/nightly.errors')
    mails = len(outbox())
    result = job('--mail', env={'STATE_DIRECTORY': state_directory, 'MONITOR_SERVICE_RESULT': 'exit-code',
                                'MONITOR_EXIT_CODE': 'exited', 'MONITOR_EXIT_STATUS': '2'})
    check(result.returncode == 0 and len(outbox()) == mails + 1, 'systemd: the mail unit mails the faults')
    if len(outbox()) == mails + 1:
        headers, body = mail_parts(outbox()[-1])
        check(headers['Subject'].startswith('[mirstat] FAILED') and body.startswith(lines.decode()),
              'systemd: the FAILED mail holds the fault lines (%r)' % body[:300])
    check(os.listdir(state_directory) == ['nightly.errors', 'nightly.lock', 'nightly.mail.sent'] or
          sorted(os.listdir(state_directory)) == ['nightly.errors', 'nightly.lock', 'nightly.mail.sent'],
          'systemd: the sent mail is nightly.mail.sent (%r)' % os.listdir(state_directory))


def not_as_root_nor_twice():
    fake = os.path.join(WORK, 'fake-root')
    os.makedirs(fake, exist_ok=True)
    write(os.path.join(fake, 'id'), '#!/bin/sh\n[ "$1" = -u ] && { echo 0; exit 0; }\nexec /usr/bin/id "$@"\n', 0o755)
    configure()
    append('tosser.log', day_lines('2026-12-27', ['2:5020/1']))
    environment = dict(BASE_ENV, PATH=fake + ':' + os.environ['PATH'])
    del environment['MIRSTAT_NIGHTLY_ALLOW_ROOT']
    for arguments in (['--cron'], [], ['--mail']):
        before = kept(), files_of(STATE)
        result = subprocess.run(['sh', JOB, '--config=' + CONF, '--today=2026-12-28'] + arguments, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check((result.returncode, result.stdout, result.stderr) ==
              (2, b'', b'mirstat-nightly: not as root: systemctl start mirstat.service, or runuser -u _mirstat -- '
                       b'/usr/lib/mirstat/nightly\n'), 'as root %r: refused (%r)' % (arguments, result.stderr))
        check((kept(), files_of(STATE)) == before, 'as root %r: nothing changed' % arguments)

    # The lock held: status 0, and nothing written or sent.
    open(os.path.join(STATE, 'nightly.lock'), 'a').close()
    with open(os.path.join(STATE, 'nightly.lock')) as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for arguments, said in ((['--cron'], b''), ([], b'mirstat-nightly: another run holds %s: this one does '
                                                        b'nothing\n' % os.path.join(STATE, 'nightly.lock').encode())):
            before = kept(), files_of(STATE)
            result = job('--today=2026-12-28', *arguments)
            check((result.returncode, result.stdout, result.stderr) == (0, b'', said),
                  'the lock held %r: status 0 and %r (%r)' % (arguments, said, result.stderr))
            check((kept(), files_of(STATE)) == before, 'the lock held %r: nothing written or sent' % arguments)


def every_mail_says_what_was_said():
    # Sent once: a paused job never sends the last night's report again.
    configure()
    result = job('--today=2026-12-28')
    check(result.returncode == 0 and os.path.isfile(os.path.join(STATE, 'nightly.mail')), 'a night leaves its mail')
    mails = len(outbox())
    job('--mail', env={'MONITOR_SERVICE_RESULT': 'success'})
    job('--mail', env={'MONITOR_SERVICE_RESULT': 'success'})
    check(len(outbox()) == mails + 1 and os.path.isfile(os.path.join(STATE, 'nightly.mail.sent')) and
          not os.path.exists(os.path.join(STATE, 'nightly.mail')), 'the mail is sent once, then nightly.mail.sent')
    job('--today=2026-12-28')
    configure(LOGS=None)
    result = job('--today=2026-12-29')
    job('--mail', env={'MONITOR_SERVICE_RESULT': 'success'})
    check(result.returncode == 0 and len(outbox()) == mails + 1, 'a paused job sends nothing, not even a mail unsent')

    # A good night's warnings come after the check's lines; a failed
    # night's lines before the report.
    report = os.path.join(REPORTS, '2026-12-28.txt')
    tosser = os.path.join(LOGS, 'tosser.log')
    for logs, status, said in ((tosser + ' ' + tosser + '*', 0, 'mirstat-export: %s: given twice\n' % tosser),
                               (tosser + ' ' + tosser + '.gone', 1,
                                'mirstat-export: %s.gone: No such file or directory\n' % tosser)):
        configure(LOGS=logs)
        mails = len(outbox())
        result = job('--cron', '--today=2026-12-29')
        check((result.returncode, result.stdout, result.stderr) == (status, b'', b''),
              '%s: status %d, nothing printed (%r)' % (said, status, result.stderr))
        if len(outbox()) != mails + 1:
            check(False, said + ': one mail')
            continue
        headers, body = mail_parts(outbox()[-1])
        state, status_line = check_state('2026-12-29')
        check_part = '' if state == 'OK' else status_line + '\n'
        check(check_part, 'the fixture gives a check that is not OK')
        report_text = open(report).read()
        if status:
            check(headers['Subject'].startswith('[mirstat] FAILED') and
                  body.startswith(said + '\n' + check_part) and body.endswith('\n' + report_text),
                  'a failed night: its lines, the check, the report (%r)' % body[:300])
        else:
            check(body.startswith(check_part) and body.endswith('\n' + said + '\n' + report_text) and
                  body.count(said) == 1, "a warning: after the check's lines, before the report (%r)" % body[:300])

    # A body that is UTF-8 says so, its control bytes shown as '?'; one
    # that is not is ASCII with '?'.
    for word, charset, shown in (('тест\x1b*.log'.encode(), 'utf-8', 'тест?*.log'),
                                 (b'\xe2\xa5\xe1\xe2*.log', 'us-ascii', '????*.log')):
        raw_config(settings_lines(LOGS=None) + [b'LOGS=' + os.path.join(LOGS, '').encode() + word + b'\n'])
        mails = len(outbox())
        result = job('--cron', '--today=2026-12-29')
        check(result.returncode == 1 and len(outbox()) == mails + 1, '%s: a failed night and its mail' % charset)
        if len(outbox()) == mails + 1:
            _, body = mail_parts(outbox()[-1], charset)
            check("LOGS: '%s%s' matches nothing\n" % (os.path.join(LOGS, ''), shown) in body,
                  '%s: the word as it is shown (%r)' % (charset, body[:400]))


def expected_remedy(path, user, folder=False):
    group = grp.getgrgid(os.stat(path).st_gid).gr_name
    member = os.geteuid() != 0 and group in [grp.getgrgid(g).gr_name for g in os.getgroups()]
    if member:
        return '(group %s): chmod g+%s %s' % (group, 'rx' if folder else 'r', path)
    return '(group %s): adduser %s %s' % (group, user, group)


def nothing_to_read():
    """No word of LOGS yields a file: the night fails, and says what each word matched."""
    mails = len(outbox())
    typo, nowhere = os.path.join(LOGS, 'toser.log*'), os.path.join(LOGS, 'nowhere', 'tosser.log')
    configure(LOGS=typo + ' ' + nowhere)
    before = files_of(CACHE)
    result = job('--cron', '--today=2026-12-30')
    check((result.returncode, result.stdout, result.stderr) == (1, b'', b''), 'nothing to read: status 1, under cron quiet')
    user = pwd.getpwuid(os.geteuid()).pw_name
    lines = ('mirstat-nightly: no log to read: the words of LOGS in %s yield no file that %s can read\n'
             "mirstat-nightly: LOGS: '%s' matches nothing\n"
             "mirstat-nightly: LOGS: '%s' matches nothing: there is no folder %s\n\n"
             % (CONF, user, typo, nowhere, os.path.dirname(nowhere)))
    check(len(outbox()) == mails + 1, 'nothing to read: one mail')
    if len(outbox()) == mails + 1:
        headers, body = mail_parts(outbox()[-1])
        report = os.path.join(REPORTS, '2026-12-29.txt')
        check(headers['Subject'].startswith('[mirstat] FAILED') and body.startswith(lines) and
              os.path.isfile(report) and body.endswith(open(report).read()),
              'nothing to read: the words, then the report of the history (%r)' % body[:500])
    check(files_of(CACHE) != before, 'nothing to read: the page is made from the history all the same')

    # As a user who may not read the logs, or write what a run as root
    # left: named, with what to run.
    other = os.path.join(WORK, 'other')
    logs, state = os.path.join(other, 'logs'), os.path.join(other, 'state')
    private = os.path.join(logs, 'private')
    os.makedirs(private)
    os.makedirs(state)
    write(os.path.join(logs, 'tosser.log'), day_lines('2026-12-29', ['2:5020/1']), 0o600)
    write(os.path.join(private, 'tosser.log'), day_lines('2026-12-29', ['2:5020/1']), 0o644)
    os.chmod(private, 0o700)
    if os.geteuid() == 0:
        uid, gid = 65534, 65534
        group = next(g for g in grp.getgrall() if g.gr_gid not in (0, gid) and 'nobody' not in g.gr_mem)
        os.chown(os.path.join(logs, 'tosser.log'), 0, group.gr_gid)
        os.chown(private, 0, group.gr_gid)
        os.chmod(os.path.join(logs, 'tosser.log'), 0o640)
        os.chmod(private, 0o750)
        os.chown(state, uid, gid)
        prefix = ['setpriv', '--reuid=%d' % uid, '--regid=%d' % gid, '--clear-groups']
    else:
        uid, gid = os.geteuid(), os.getegid()
        os.chmod(os.path.join(logs, 'tosser.log'), 0)
        os.chmod(private, 0)
        prefix = []
    user, group_name = pwd.getpwuid(uid).pw_name, grp.getgrgid(gid).gr_name
    conf = os.path.join(other, 'mirstat.conf')

    def run(logs_value):
        write(conf, 'LOGS=%s\nHISTORY=%s/history.db\nPAGE=%s/html/index.html\nREPORTS=%s/reports\n'
              % (logs_value, state, state, state))
        return subprocess.run(prefix + ['sh', JOB, '--config=' + conf, '--today=2026-12-30'], env=BASE_ENV,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    head = 'mirstat-nightly: no log to read: the words of LOGS in %s yield no file that %s can read\n' % (conf, user)
    for word, line in (
            (os.path.join(logs, 'tosser.log*'), "LOGS: '%s' matches 1 file: %s cannot read %s %s" % (
                os.path.join(logs, 'tosser.log*'), user, os.path.join(logs, 'tosser.log'),
                expected_remedy(os.path.join(logs, 'tosser.log'), user))),
            (os.path.join(private, '*.log'), "LOGS: '%s' matches nothing: %s cannot read the folder %s %s" % (
                os.path.join(private, '*.log'), user, private, expected_remedy(private, user, True)))):
        result = run(word)
        said = (head + 'mirstat-nightly: ' + line + '\n').encode()
        check((result.returncode, result.stderr) == (1, said),
              'unreadable %s: status 1 and what to run, no more (%r)' % (word, result.stderr))
    os.chmod(private, 0o755)
    os.chmod(os.path.join(private, 'tosser.log'), 0o644)
    # What a run as root leaves: files the job's user cannot write.
    check(run(os.path.join(private, '*.log')).returncode == 0, 'readable logs: a good night')
    history, reports = os.path.join(state, 'history.db'), os.path.join(state, 'reports')
    if os.geteuid() == 0:
        os.chown(history, 0, 0)
        os.chown(reports, 0, 0)
    else:
        os.chmod(history, 0o444)
        os.chmod(reports, 0o555)
    saved = open(history, 'rb').read()
    result = run(os.path.join(private, '*.log'))
    said = 'mirstat-nightly: %s cannot write %s %s: chown %s:%s %s %s\n' % (user, history, reports, user, group_name,
                                                                          history, reports)
    check((result.returncode, result.stderr) == (1, said.encode()),
          'files left by root: named, with the chown (%r)' % result.stderr)
    check(open(history, 'rb').read() == saved, 'files left by root: the history as it was')
    os.chmod(reports, 0o755)


def recording_programs():
    """Programs that note their arguments in WORK/runs, then run those of BIN."""
    folder = os.path.join(WORK, 'recording-bin')
    os.makedirs(folder, exist_ok=True)
    runs = os.path.join(WORK, 'runs')
    for name in ('mirstat-export', 'mirstat-check', 'sendmail'):
        write(os.path.join(folder, name), '#!/bin/sh\nprintf "%%s\\n" "${0##*/} $*" >>%s\nexec %s "$@"\n'
              % (runs, os.path.join(BIN, name)), 0o755)
    return folder, runs


def runs_of(runs):
    """The programs' runs from the history, by what they write."""
    lines = open(runs).read().splitlines() if os.path.exists(runs) else []
    os.remove(runs) if os.path.exists(runs) else None
    kinds = {}
    for line in lines:
        words = line.split(' ')
        if '--db=' + HISTORY not in words:
            continue
        kind = next((word for word in words if word.startswith('--format=')), words[0])
        if '--' in words:
            kind = 'recording'
        kinds[kind] = sorted(word for word in words if word.startswith(('--nodelist=', '--echolist=')))
    return kinds


def prometheus_samples(path):
    samples = {}
    for line in open(path).read().splitlines():
        if not line.startswith('#'):
            name, value = line.rsplit(' ', 1)
            samples[name] = int(value)
    return samples


def metrics():
    """METRICS: the history's counters for node_exporter, replaced whole on a night that recorded."""
    folder = os.path.join(WORK, 'node-exporter')
    os.makedirs(folder)
    path = os.path.join(folder, 'mirstat.prom')
    previous = None
    for today in ('2026-12-31', '2027-01-01'):
        append('tosser.log', day_lines(today, ['2:5020/1', '2:5020/3', '2:5020/7']))
        configure(METRICS=path)
        result = job('--cron', '--today=' + today)
        check((result.returncode, result.stderr) == (0, b''), '%s: METRICS, a good night (%r)' % (today, result.stderr))
        check(os.listdir(folder) == ['mirstat.prom'], '%s: the metrics and no temporary file: %r' % (today,
                                                                                                   os.listdir(folder)))
        if not os.path.exists(path):
            continue
        samples = prometheus_samples(path)
        nodes = [line.split(',') for line in export('--db=' + HISTORY, '--table=nodes').decode().splitlines()[1:]]
        areas = [line.split(',') for line in export('--db=' + HISTORY).decode().splitlines()[1:]]
        check(samples.get('mirstat_sent_bytes_total') == sum(int(row[1]) for row in nodes) and
              samples.get('mirstat_received_bytes_total') == sum(int(row[2]) for row in nodes) and
              samples.get('mirstat_messages_total') == sum(int(row[2]) for row in areas),
              today + ": the totals are the history's (%r)" % samples)
        for address, sent, received in nodes:
            check(samples.get('mirstat_node_sent_bytes_total{node="%s"}' % address) == int(sent) and
                  samples.get('mirstat_node_received_bytes_total{node="%s"}' % address) == int(received),
                  today + ': the counters of ' + address)
        if previous:
            check(samples['mirstat_sent_bytes_total'] > previous['mirstat_sent_bytes_total'],
                  today + ': the counters grew by the day recorded')
        previous = samples

    # A night whose recording fails leaves the metrics, and with them the
    # time of the last success, as they were; one that cannot write them
    # fails.
    saved = open(path, 'rb').read()
    configure(METRICS=path, LOGS=os.path.join(LOGS, 'tosser.log') + ' ' + os.path.join(LOGS, 'gone.log'))
    result = job('--cron', '--today=2027-01-01')
    check(result.returncode == 1 and open(path, 'rb').read() == saved,
          'a failed recording: status 1, the metrics as they were')
    nowhere = os.path.join(WORK, 'no-such-folder', 'mirstat.prom')
    configure(METRICS=nowhere)
    mails = len(outbox())
    result = job('--cron', '--today=2027-01-01')
    check((result.returncode, result.stderr) == (1, b''), 'METRICS in a missing folder: status 1')
    if len(outbox()) == mails + 1:
        headers, body = mail_parts(outbox()[-1])
        check(headers['Subject'].startswith('[mirstat] FAILED') and
              body.startswith('mirstat-export: %s: No such file or directory\n' % nowhere),
              'METRICS in a missing folder: a FAILED mail that names it (%r)' % body[:300])
    else:
        check(False, 'METRICS in a missing folder: one mail')
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        configure(METRICS=path)
        result = job('--today=2027-01-01')
        os.chmod(folder, 0o755)
        user = pwd.getpwuid(os.geteuid()).pw_name
        check(result.returncode == 1 and result.stderr.endswith(
            b'mirstat-nightly: METRICS: %s may not write the folder %s: see README.Debian (setfacl -m u:%s:rwx %s)\n'
            % (user.encode(), folder.encode(), user.encode(), folder.encode())),
            'METRICS in a folder the user may not write: what to run (%r)' % result.stderr)
    else:
        print('as root, a folder that the job may not write is not tried')


NODELIST = (';A FidoNet Nodelist for Friday, January 1, 2027 -- Day number 001 : 12345\r\n'
            'Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM,IBN\r\n'
            'Host,5020,Moscow_Net,Moscow,Net_Coordinator,7-095-555-0100,9600,CM,XA\r\n'
            ',1,First_Station,Moscow,Ivan_Petrov,-Unpublished-,300,CM,IBN\r\n'
            ',3,Third_Station,Moscow,Anna_Ivanova,-Unpublished-,300,CM,INA:n3.example\r\n'
            'Down,7,Seventh,Moscow,Oleg_Sidorov,-Unpublished-,300\r\n'
            'Boss,9,Not_A_Keyword,Moscow,Nobody,-Unpublished-,300\r\n\x1a')


def lists():
    """NODELIST and ECHOLIST: the newest list that reads goes to every run from the history; a list missing or
    unreadable is a warning, and the night goes on without it."""
    folder = os.path.join(WORK, 'nodelist')
    os.makedirs(os.path.join(folder, 'NODELIST.old'))
    stamp = time.time() - 30 * 86400
    # This week's list packed and last week's plain, beside an ARC copy,
    # newer than both, that is not read.
    with gzip.open(os.path.join(folder, 'NODELIST.365'), 'wb') as packed:
        packed.write(NODELIST.encode())
    write(os.path.join(folder, 'NODELIST.358'), NODELIST.replace('Day number 001', 'Day number 358'))
    with open(os.path.join(folder, 'NODELIST.A01'), 'wb') as arc:
        arc.write(b'\x1a\x08NODELIST.001\x00' + bytes(64))
    write(os.path.join(folder, 'BACKBONE.NA'), 'RU.FIDO Talk about FidoNet\r\n')
    for name, age in (('NODELIST.358', 7), ('NODELIST.365', 1), ('NODELIST.A01', 0), ('NODELIST.old', 0)):
        os.utime(os.path.join(folder, name), (stamp - age * 86400, stamp - age * 86400))
    bin_folder, runs = recording_programs()
    environment = {'MIRSTAT_NIGHTLY_BINDIR': bin_folder}
    every_run = ['--format=html', '--format=text', '--format=prometheus', 'mirstat-check']
    pattern = os.path.join(folder, 'NODELIST.*')
    missing = os.path.join(folder, 'ELIST.NA')
    arc_only = os.path.join(folder, '*.A01')
    arc_said = '%s: an ARC archive: extract the list from it first' % os.path.join(folder, 'NODELIST.A01')
    cases = [
        ('the newest list that reads', dict(NODELIST=pattern, ECHOLIST=os.path.join(folder, 'BACKBONE.NA')), '',
         ['--echolist=' + os.path.join(folder, 'BACKBONE.NA'), '--nodelist=' + os.path.join(folder, 'NODELIST.365')]),
        ('a missing echo list', dict(NODELIST=pattern, ECHOLIST=missing),
         'ECHOLIST: %s: No such file or directory; the night goes on without it' % missing,
         ['--nodelist=' + os.path.join(folder, 'NODELIST.365')]),
        ('a pattern that matches nothing', dict(ECHOLIST=os.path.join(WORK, 'fido', '*.NA')),
         "ECHOLIST: '%s' matches nothing: there is no folder %s; the night goes on without it"
         % (os.path.join(WORK, 'fido', '*.NA'), os.path.join(WORK, 'fido')), []),
        ('a list in a format that is not read', dict(NODELIST=arc_only),
         "NODELIST: '%s' matches 1 file, none that can be read: %s; the night goes on without it"
         % (arc_only, arc_said), []),
        ('that list by its path', dict(NODELIST=os.path.join(folder, 'NODELIST.A01')),
         'NODELIST: %s; the night goes on without it' % arc_said, []),
    ]
    for name, keys, warning, given in cases:
        append('tosser.log', day_lines('2027-01-01', ['2:5020/1']))
        configure(METRICS=os.path.join(WORK, 'node-exporter', 'mirstat.prom'), **keys)
        mails = len(outbox())
        result = job('--cron', '--today=2027-01-02', env=environment)
        check((result.returncode, result.stderr) == (0, b''), '%s: a good night (%r)' % (name, result.stderr))
        made = runs_of(runs)
        check(all(made.get(kind) == given for kind in every_run) and made.get('recording') == [],
              '%s: every run from the history is given %r (%r)' % (name, given, made))
        if len(outbox()) != mails + 1:
            check(False, name + ': one mail')
            continue
        headers, body = mail_parts(outbox()[-1])
        report = open(os.path.join(REPORTS, '2027-01-01.txt')).read()
        check(not headers['Subject'].startswith('[mirstat] FAILED') and body.endswith(report),
              name + ': the mail of a good night, with its report (%r)' % headers['Subject'])
        if warning:
            check(body.count('mirstat-nightly: ' + warning + '\n') == 1,
                  name + ': one line of warning (%r)' % body[:600])
        check(body.count('mirstat-nightly: ') == (1 if warning else 0), name + ': no other warning')
        # Every run reads the list anew; what it says of its lines is said once.
        if any(word.startswith('--nodelist=') for word in given):
            said = 'mirstat-export: %s: warning: 1 malformed line passed over\n' % os.path.join(folder, 'NODELIST.365')
            check(body.count(said) == 1, name + ": the list's warning once (%r)" % body[:600])


def list_gone_at_night():
    """A list that the system's tools remove while the night runs is a warning, and the night goes on."""
    doomed = os.path.join(WORK, 'nodelist', 'NODELIST.doomed')
    write(doomed, NODELIST)
    vanishing = os.path.join(WORK, 'vanishing-bin')
    os.makedirs(vanishing)
    os.symlink(os.path.join(BIN, 'mirstat-check'), os.path.join(vanishing, 'mirstat-check'))
    write(os.path.join(vanishing, 'mirstat-export'), '#!/bin/sh\ncase " $* " in *" --format=html "*) rm -f %s ;; esac\n'
          'exec %s "$@"\n' % (doomed, os.path.join(BIN, 'mirstat-export')), 0o755)
    configure(NODELIST=doomed)
    mails = len(outbox())
    result = job('--cron', '--today=2027-01-02', env={'MIRSTAT_NIGHTLY_BINDIR': vanishing})
    check((result.returncode, result.stderr) == (0, b''), 'a list gone at night: a good night (%r)' % result.stderr)
    if len(outbox()) == mails + 1:
        headers, body = mail_parts(outbox()[-1])
        check(not headers['Subject'].startswith('[mirstat] FAILED') and
              'mirstat-nightly: NODELIST: %s: No such file or directory; the night goes on without it\n' % doomed in body
              and body.endswith(open(os.path.join(REPORTS, '2027-01-01.txt')).read()),
              'a list gone at night: its warning, then the report (%r)' % body[:600])
    else:
        check(False, 'a list gone at night: one mail')


def list_the_user_cannot_read():
    """A newer list that the job's user may not read is named, with what to run; the one before it is read."""
    other = os.path.join(WORK, 'lists-other')
    folder, state = os.path.join(other, 'nodelist'), os.path.join(other, 'state')
    os.makedirs(folder)
    os.makedirs(state)
    log = os.path.join(other, 'tosser.log')
    write(log, day_lines('2027-01-01', ['2:5020/1']))
    newer, older = os.path.join(folder, 'NODELIST.365'), os.path.join(folder, 'NODELIST.358')
    write(newer, NODELIST, 0o600)
    write(older, NODELIST)
    os.utime(older, (time.time() - 7 * 86400, time.time() - 7 * 86400))
    if os.geteuid() == 0:
        uid, gid = 65534, 65534
        group = next(g for g in grp.getgrall() if g.gr_gid not in (0, gid) and 'nobody' not in g.gr_mem)
        os.chown(newer, 0, group.gr_gid)
        os.chmod(newer, 0o640)
        os.chown(state, uid, gid)
        prefix = ['setpriv', '--reuid=%d' % uid, '--regid=%d' % gid, '--clear-groups']
    else:
        uid, prefix = os.geteuid(), []
        os.chmod(newer, 0)
    user = pwd.getpwuid(uid).pw_name
    conf = os.path.join(other, 'mirstat.conf')
    write(conf, 'LOGS=%s\nHISTORY=%s/history.db\nPAGE=%s/html/index.html\nREPORTS=%s/reports\n'
          'NODELIST=%s\n' % (log, state, state, state, os.path.join(folder, 'NODELIST.*')))
    result = subprocess.run(prefix + ['sh', JOB, '--config=' + conf, '--today=2027-01-02'], env=BASE_ENV,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    said = ('mirstat-nightly: NODELIST: %s: Permission denied %s; %s is read instead\n' % (
        newer, expected_remedy(newer, user), older) +
        ''.join('%s: %s: warning: 1 malformed line passed over\n' % (program, older)
                for program in ('mirstat-export', 'mirstat-check')))
    check((result.returncode, result.stderr.decode()) == (0, said),
          'a newer list the user may not read: named, with what to run (%r)' % result.stderr)


def thresholds_by_status():
    """TOSSED, SENT and RECEIVED are judged by mirstat-check's status, not by the words it says."""
    reworded = os.path.join(WORK, 'reworded-bin')
    os.makedirs(reworded)
    os.symlink(os.path.join(BIN, 'mirstat-export'), os.path.join(reworded, 'mirstat-export'))
    write(os.path.join(reworded, 'mirstat-check'), '#!/bin/sh\nsaid=$(%s "$@")\nstatus=$?\n'
          'printf "%%s\\n" "$said" | sed "s/; try .*/ (see --help)/"\nexit $status\n'
          % os.path.join(BIN, 'mirstat-check'), 0o755)
    environment = {'MIRSTAT_NIGHTLY_BINDIR': reworded}
    refused = ("invalid threshold '%s' for --%s: use WARN[,CRIT], each a range of whole numbers as 10, 10:, ~:10, "
               "10:20 or @10:20 (see --help)")
    for key, value, fault in (('TOSSED', '5:1', refused % ('5:1', 'tossed')),
                              ('SENT', '10:20,@~:0', None), ('RECEIVED', ',5', None),
                              ('SENT', '1,2,3', refused % ('1,2,3', 'sent'))):
        raw_config(settings_lines() + ['%s=%s\n' % (key, value)])
        result = job('--today=2027-01-02', env=environment)
        if fault:
            check((result.returncode, result.stderr.decode()) ==
                  (2, "mirstat-nightly: %s:%d: %s: '%s' is refused by mirstat-check: %s\n"
                   % (CONF, len(settings_lines()) + 1, key, value, fault)),
                  '%s=%s: refused, in its own words (%r)' % (key, value, result.stderr))
        else:
            check(result.returncode == 0, '%s=%s: taken (%r)' % (key, value, result.stderr))


def folders_in_a_pattern():
    """A folder that a pattern of LOGS matches is passed over, not given to the recording as a log."""
    folder = os.path.join(LOGS, 'tosser.log.d')
    os.makedirs(folder)
    configure(LOGS=os.path.join(LOGS, 'tosser.log*'))
    mails = len(outbox())
    result = job('--cron', '--today=2026-12-31')
    check(result.returncode == 0 and b'Is a directory' not in result.stderr,
          'a folder among a pattern\'s matches is passed over (%r)' % result.stderr)
    body = mail_parts(outbox()[-1])[1] if len(outbox()) > mails else ''
    check('Is a directory' not in body and 'FAILED' not in body, 'no word of the folder in the mail')
    configure(LOGS=os.path.join(LOGS, 'tosser.log.d*'))
    mails = len(outbox())
    result = job('--cron', '--today=2026-12-31')
    body = mail_parts(outbox()[-1])[1] if len(outbox()) > mails else ''
    check(result.returncode == 1 and ("LOGS: '%s' matches only folders, no log\n" % os.path.join(LOGS, 'tosser.log.d*'))
          in body, 'a pattern of folders alone yields no log (%r)' % body[:300])
    os.rmdir(folder)
    configure()


def keep_hours():
    """KEEP_HOURS goes to the run that records, 62 by default; the history keeps it and folds the hours past it."""
    bin_folder, runs = recording_programs()
    environment = {'MIRSTAT_NIGHTLY_BINDIR': bin_folder}
    for keys, given, today in (({}, '62', '2027-01-03'), ({'KEEP_HOURS': '1'}, '1', '2027-01-04')):
        append('tosser.log', day_lines(today[:-1] + str(int(today[-1]) - 1), ['2:5020/1']))
        configure(**keys)
        result = job('--cron', '--today=' + today, env=environment)
        check(result.returncode == 0, 'KEEP_HOURS=%s: a good night (%r)' % (given, result.stderr))
        lines = open(runs).read().splitlines() if os.path.exists(runs) else []
        os.remove(runs) if os.path.exists(runs) else None
        recording = [line for line in lines if line.startswith('mirstat-export ') and ' -- ' in line]
        check(len(recording) == 1 and ('--keep-hours=' + given) in recording[0].split(' '),
              'KEEP_HOURS=%s: given to the recording run (%r)' % (given, recording))
    kept_days = sqlite3.connect(HISTORY).execute('SELECT keep_days, key_hours_from FROM hour_keeping').fetchall()
    check(kept_days == [(1, '2027-01-03')], 'KEEP_HOURS=1: kept in the history, older hours folded (%r)' % kept_days)
    configure()


def options_given(extra, prefix):
    """What a night with the lines `extra` gives its runs from the history
    of the options that start with `prefix`, by run (a format, or the
    check), and the job's status and standard error."""
    bin_folder, runs = recording_programs()
    raw_config(settings_lines(METRICS=os.path.join(WORK, 'given.prom')) + extra)
    if os.path.exists(runs):
        os.remove(runs)
    result = job('--today=2027-01-02', env={'MIRSTAT_NIGHTLY_BINDIR': bin_folder})
    given = {}
    for line in open(runs).read().splitlines() if os.path.exists(runs) else []:
        words = line.split(' ')
        if '--db=' + HISTORY not in words or '--' in words:
            continue
        kind = next((word for word in words if word.startswith('--format=')), words[0])
        given[kind] = [word for word in words if word.startswith(prefix)]
    return given, result


def unusual_given_to_the_check():
    """UNUSUAL is the check's --unusual: 4 unless set, none when empty."""
    for extra, expected in (([], ['--unusual=4']), (['UNUSUAL=2.5\n'], ['--unusual=2.5']), (['UNUSUAL=\n'], [])):
        given, result = options_given(extra, '--unusual')
        check(result.returncode == 0 and given.get('mirstat-check') == expected,
              '%r: the check is given %r (%d, %r, %r)' % (extra, expected, result.returncode, given, result.stderr))


def charset_given_to_the_reports():
    """CHARSET goes to the page, the report and the check, not to the metrics."""
    given, result = options_given(['CHARSET=CP866\n'], '--charset')
    expected = {'--format=html': ['--charset=CP866'], '--format=text': ['--charset=CP866'],
                'mirstat-check': ['--charset=CP866'], '--format=prometheus': []}
    check(result.returncode == 0 and given == expected,
          'CHARSET=CP866: given to %r (%d, %r)' % (given, result.returncode, result.stderr))
    given, result = options_given([], '--charset')
    check(result.returncode == 0 and all(words == [] for words in given.values()) and len(given) == 4,
          'no CHARSET: none given (%r)' % given)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    for folder in (LOGS, os.path.join(LOGS, 'old'), OUTBOX):
        os.makedirs(folder)
    programs()
    configure()
    three_nights()
    killed_at_random()
    without_recipient_and_with_faults()
    config_forms_and_faults()
    not_as_root_nor_twice()
    every_mail_says_what_was_said()
    nothing_to_read()
    metrics()
    lists()
    list_gone_at_night()
    list_the_user_cannot_read()
    thresholds_by_status()
    folders_in_a_pattern()
    keep_hours()
    unusual_given_to_the_check()
    charset_given_to_the_reports()
    if failures:
        sys.exit('%d failed' % len(failures))
    print('ok')


main()
