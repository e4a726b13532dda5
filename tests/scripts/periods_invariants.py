"""mirstat-export's periods against its whole tables, on the logs given and
on logs of its own making (over a year end, both forms of date, lines
without a date, days that go backwards, a gzip-compressed log):

- the whole tables with --by are, byte for byte, those without it;
- the periods' tables summed key by key are the whole tables, and their
  totals the whole's; so with a range, over the range's days;
- --by=log over several logs gives, for each, the tables of a run on it
  alone, but for areas without messages there that the whole shows;
- a range's periods are those of the run without it, cut to the range (its
  last period's estimate aside);
- CSV holds the rows of JSON's periods; --top keeps the largest rows, and the
  rows kept and "others" add up to the totals.

Usage: periods_invariants.py MIRSTAT_EXPORT FOLDER LOG...
"""
import csv
import gzip
import io
import json
import os
import random
import subprocess
import sys

export, folder, given = sys.argv[1], sys.argv[2], sys.argv[3:]
os.makedirs(folder, exist_ok=True)


def generated_logs():
    """Some toss lines say "0 msgs" and carry bytes: in a period an area has
    a row wherever it has one in the whole and a line in the period, so the
    periods still add up to the whole."""
    rng = random.Random(13)
    areas = [b'RU.FIDO', b'R50.SYSOP', b'A B', b'X,Y', b'"Q"', b'\xc4.RULE', b'NETMAIL', b'ru.local']
    nodes = [b'2:5020/1234', b'2:5020/1234.0', b'1:1/100.5', b'3:33/333.3', b'']
    logs = []
    for n in range(3):
        lines = []
        day = 0
        for i in range(2000):
            if rng.random() < 0.02:
                day += rng.randrange(-3, 5)  # now and then backwards, or a gap
            d = 20 + day % 40
            year, month, dom = (2026, 12, d) if d <= 31 else (2027, 1, d - 31)
            kind = rng.random()
            if kind < 0.05:
                stamp = b'2026-02-29 10:00:00 '
            elif kind < 0.08:
                stamp = b'no date here at all '
            elif kind < 0.5:
                stamp = b'%04d-%02d-%02d 10:%02d:%02d ' % (year, month, dom, i // 60 % 60, i % 60)
            else:
                stamp = b'%02d.%02d.%04d 10:%02d:%02d ' % (dom, month, year, i // 60 % 60, i % 60)
            count = rng.choice([1, 7, rng.randrange(1, 10**6), 3 * 10**9])
            msgs = 0 if rng.random() < 0.2 else count
            body = rng.choice([
                b'%s: toss - %d msgs (%d bytes)' % (rng.choice(areas), msgs, rng.randrange(-10, 10**7)),
                b'[01] Sent to %s - %d bytes' % (rng.choice(nodes), rng.choice([0, -5, count])),
                b'[02] [Inbound] (%d bytes from %s)' % (count, rng.choice(nodes)),
            ])
            lines.append(stamp + body)
        path = os.path.join(folder, 'gen%d.log' % n)
        data = b'\n'.join(lines) + b'\n'
        if n == 2:
            path += '.gz'
            data = gzip.compress(data)
        with open(path, 'wb') as f:
            f.write(data)
        logs.append(path)
    return logs


def run(*arguments):
    result = subprocess.run([export, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0 or result.stderr:
        sys.exit('%s failed: %r' % (arguments, result.stderr))
    return result.stdout


def data(*arguments):
    return json.loads(run('-f', 'json', *arguments).decode('latin-1'))


def summed(periods):
    echoes, nodes = {}, {}
    for period in periods:
        for row in period['echoes']:
            sums = echoes.setdefault(row['area'], [0, 0])
            sums[0] += row['size']
            sums[1] += row['msgs']
        for row in period['nodes']:
            sums = nodes.setdefault(row['address'], [0, 0])
            sums[0] += row['sent']
            sums[1] += row['received']
    return echoes, nodes


def wrap(value):
    return (value + 2**63) % 2**64 - 2**63


def check_sums(whole, periods, what):
    """The periods' rows summed key by key are the whole's rows, and their
    totals the whole's totals: no key and no byte in one and not the other."""
    echoes, nodes = summed(periods)
    assert {r['area']: [r['size'], r['msgs']] for r in whole['echoes']} == \
        {k: [wrap(v) for v in s] for k, s in echoes.items()}, what
    assert {r['address']: [r['sent'], r['received']] for r in whole['nodes']} == \
        {k: [wrap(v) for v in s] for k, s in nodes.items()}, what
    for table, columns in (('echoes', ('size', 'msgs')), ('nodes', ('sent', 'received'))):
        for column in columns:
            assert wrap(sum(p['totals'][table][column] for p in periods)) == whole['totals'][table][column], \
                (what, table, column)


def check(logs):
    plain = run('-f', 'json', *logs)
    head = plain[:plain.index(b',"logs":')]
    for by in ('day', 'week', 'month', 'log'):
        text = run('-f', 'json', '-b', by, *logs)
        assert text.startswith(head + b',"by":"%s","periods":[' % by.encode()), (by, logs)
        assert text.endswith(plain[len(head):]), (by, logs)
        got = json.loads(text.decode('latin-1'))
        check_sums(got, got['periods'], (by, logs))
        names = [p['period'] for p in got['periods']]
        if by == 'log':
            assert names == logs, names
        else:
            dated = [n for n in names if n is not None]
            assert dated == sorted(dated) and len(set(dated)) == len(dated), names
            assert None not in names[:len(dated)], names
        # CSV: the same rows, period by period.
        for table, key, columns in (('echoes', 'area', ('size', 'msgs')), ('nodes', 'address', ('sent', 'received'))):
            rows = list(csv.reader(io.StringIO(run('-b', by, '-t', table, *logs).decode('latin-1'), newline='')))
            want = [[p['period'] or '', r[key]] + [str(r[c]) for c in columns]
                    for p in got['periods'] for r in p[table]]
            assert rows[1:] == want, (by, table, logs)
    # --by=log: each period is a run on that log alone, with a range too,
    # but for the areas: those that the whole shows, and among them also
    # those whose lines in that log say "0 msgs".
    for extra in ([], ['--since', '2026-12-25', '--until', '2027-01']):
        got = data('-b', 'log', *extra, *logs)
        shown = {r['area'] for r in got['echoes']}
        check_sums(got, got['periods'], ('log', extra))
        for log, period in zip(logs, got['periods']):
            alone = data(*extra, log)
            assert period['nodes'] == alone['nodes'], (log, extra)
            assert period['totals']['nodes'] == alone['totals']['nodes'], (log, extra)
            assert {r['area'] for r in period['echoes']} <= shown, (log, extra)
            assert [r for r in period['echoes'] if r['msgs'] != 0] == \
                [r for r in alone['echoes'] if r['area'] in shown], (log, extra)
    # A range: the days of the run without it that lie inside, summed.
    days = data('-b', 'day', *logs)['periods']
    for since, until in (('2026-12-24', '2026-12-31'), ('2027-01-01', '2027-01-01'), ('2026-12-01', '2027-12-31')):
        ranged = data('-b', 'day', '--since', since, '--until', until, *logs)
        inside = [p for p in days if p['period'] is not None and since <= p['period'] <= until]
        # The newest line of the range may leave its last day running.
        def tables(p):
            return {k: v for k, v in p.items() if k != 'estimate'}
        assert [tables(p) for p in ranged['periods'] if p['echoes'] or p['nodes']] == \
            [tables(p) for p in inside if p['echoes'] or p['nodes']], (since, until)
        check_sums(ranged, inside, (since, until))
    # --top: the largest rows in falling order, the rest in "others".
    whole = data(*logs)
    for top in ('1', '3'):
        cut = data('-n', top, '-b', 'week', *logs)
        for part in [cut] + cut['periods']:
            for table, first, second, order in (
                    ('echoes', 'size', 'msgs', lambda r: (-r['size'], -r['msgs'])),
                    ('nodes', 'sent', 'received', lambda r: -(r['sent'] + r['received']))):
                rows, others = part[table], part['others'][table]
                assert len(rows) <= int(top) and rows == sorted(rows, key=order), (top, table)
                assert others['rows'] == 0 or len(rows) == int(top), (top, table)
                for column in (first, second):
                    assert wrap(sum(r[column] for r in rows) + others[column]) == part['totals'][table][column]
        assert cut['echoes'] == sorted(whole['echoes'], key=lambda r: (-r['size'], -r['msgs']))[:int(top)]


sets = [given, generated_logs()]
sets.append(sets[1] + given[:1] + sets[1][:1])
for logs in sets:
    check(logs)
print('periods invariants hold on %d sets of logs' % len(sets))
