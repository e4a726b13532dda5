"""mirstat-export --format=text against the JSON export of the same
periods, on every log given (each alone, and by week):

- no line is longer than 998 bytes, and none but the headline is longer
  than 78 unless a name (a key or a path, escaped and cut) pushes it past;
- every byte is printable ASCII or a line feed;
- the headline's, the periods' and the top tables' message counts are the
  JSON's, and their bytes the JSON's after the same rounding.

Usage: text_report.py MIRSTAT_EXPORT LOG...
"""
import json
import re
import subprocess
import sys

export, logs = sys.argv[1], sys.argv[2:]
failures = []

UNITS = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB']


def byte_units(value):
    size, sign = abs(value), '-' if value < 0 else ''
    if size < 1024:
        return '%s%d B' % (sign, size)
    unit = 1
    while unit + 1 < len(UNITS) and size >> (10 * (unit + 1)):
        unit += 1
    tenths = (size * 10 + (1 << (10 * unit)) // 2) >> (10 * unit)
    if tenths >= 10240 and unit + 1 < len(UNITS):
        unit += 1
        tenths = (size * 10 + (1 << (10 * unit)) // 2) >> (10 * unit)
    return '%s%d.%d %s' % (sign, tenths // 10, tenths % 10, UNITS[unit])


def grouped(value):
    text = '{:,}'.format(abs(value)).replace(',', "'")
    return ('-' if value < 0 else '') + text


def escaped(name):
    raw = name.encode('latin-1')
    text = ''
    for b in raw:
        piece = '\\\\' if b == 0x5C else chr(b) if 0x20 <= b < 0x7F else '\\x%02X' % b
        if len(text) + len(piece) > 200:
            # cut between escapes, leaving room for "..."
            while len(text) > 197:
                text = text[:-1] if not re.search(r'(\\x[0-9A-F]{2}|\\\\)$', text) else re.sub(
                    r'(\\x[0-9A-F]{2}|\\\\)$', '', text)
            return text + '...'
        text += piece
    return text


def fail(name, message):
    failures.append('%s: %s' % (name, message))


def run(arguments):
    return subprocess.run([export] + arguments, stdout=subprocess.PIPE, check=True).stdout


def section(lines, title):
    """The rows of the table under `title`, its header dropped."""
    for i, line in enumerate(lines):
        if line.startswith(title) and i + 1 < len(lines) and set(lines[i + 1]) == {'-'}:
            rows = []
            for row in lines[i + 3:]:
                if not row:
                    break
                rows.append(row)
            return rows
    return None


def check(name, arguments):
    text = run(['--format=text'] + arguments)
    if any(b != 0x0A and not 0x20 <= b < 0x7F for b in text):
        fail(name, 'a byte that is not printable ASCII')
    lines = text.decode('ascii').split('\n')[:-1]
    by = re.match(r'By (\w+)', next(line for line in lines if line.startswith('By '))).group(1)
    document = json.loads(run(['--format=json', '--by=' + by, '--top=10'] + arguments))
    names = [escaped(r['area']) for r in document['echoes']] + [escaped(r['address']) for r in document['nodes']]
    names += [escaped(path) for path in document['logs']]
    for p in document['periods']:
        names += [escaped(r['area']) for r in p['echoes']] + [escaped(r['address']) for r in p['nodes']]
    names = sorted(set(n for n in names if n), key=len, reverse=True)
    for number, line in enumerate(lines):
        if len(line) > 998:
            fail(name, 'line %d is %d bytes long' % (number + 1, len(line)))
        elif number > 0 and len(line) > 78 and not any(n in line and len(line) - len(n) <= 78 for n in names):
            fail(name, 'line %d is %d bytes long without a long name: %r' % (number + 1, len(line), line))

    totals = document['totals']
    areas = len(document['echoes']) + document.get('others', {}).get('echoes', {}).get('rows', 0)
    nodes = len(document['nodes']) + document.get('others', {}).get('nodes', {}).get('rows', 0)
    want = ': %s msgs (%s) tossed, %s sent, %s received, %d areas, %d nodes' % (
        grouped(totals['echoes']['msgs']), byte_units(totals['echoes']['size']),
        byte_units(totals['nodes']['sent']), byte_units(totals['nodes']['received']), areas, nodes)
    if want not in lines[0]:
        fail(name, 'the headline %r does not hold %r' % (lines[0], want))

    rows = section(lines, 'By ')
    want = []
    for p in document['periods']:
        t = p['totals']
        cells = [grouped(t['echoes']['msgs']), byte_units(t['echoes']['size']), byte_units(t['nodes']['sent']),
                 byte_units(t['nodes']['received'])]
        want.append(['undated' if p['period'] is None else p['period']] + cells if by != 'log' else cells)
        if 'estimate' in p:  # a running period's estimate follows it
            e = p['estimate']
            want.append(['est.', grouped(e['echoes']['msgs']), byte_units(e['echoes']['size']),
                         byte_units(e['nodes']['sent']), byte_units(e['nodes']['received'])])
    got = [re.split(r'  +', row.strip())[:5 if by != 'log' else 4] for row in rows]
    if got != want:
        fail(name, 'the periods differ from the JSON export:\n  %r\n  %r' % (got, want))

    rows = section(lines, 'Top areas') or []
    got = [re.split(r'  +', row.strip()) for row in rows if row != 'none']
    want = [[str(i + 1), byte_units(r['size']), grouped(r['msgs'])] for i, r in enumerate(document['echoes'])]
    if 'others' in document and document['others']['echoes']['rows']:
        o = document['others']['echoes']
        want.append(['', byte_units(o['size']), grouped(o['msgs'])])
    if document['echoes']:
        want.append(['', byte_units(totals['echoes']['size']), grouped(totals['echoes']['msgs'])])
    got = [[r[0], r[1], r[3]] if len(r) == 5 else ['', r[0], r[2]] for r in got]
    if got != want:
        fail(name, 'the top areas differ from the JSON export:\n  %r\n  %r' % (got, want))


for log in logs:
    check(log, [log])
    check(log + ' by week', ['--by=week', log])
for failure in failures:
    print(failure)
if failures:
    sys.exit('%d failed' % len(failures))
print('%d logs checked' % len(logs))
