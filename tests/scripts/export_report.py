"""mirstat-export over several logs gives exactly the rows and totals of
mirstat's report on their concatenation (each log ends in LF and holds no
Ctrl-Z), in CSV and in JSON, plain and gzip-compressed.

Usage: export_report.py MIRSTAT MIRSTAT_EXPORT FOLDER LOG...
Logs of its own making are added to those given; FOLDER is for them.
"""
import csv
import gzip
import io
import json
import os
import random
import subprocess
import sys

mirstat, export, folder, given = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
os.makedirs(folder, exist_ok=True)


def generated_logs():
    """Three logs over shared keys: names with blanks (not at their end,
    where the report's padding would hide them), commas, quotes and bytes
    above 0x7F, areas without messages, negative counts, sums past 2^31,
    and addresses that are equal as numbers but not as texts."""
    rng = random.Random(9)
    areas = [b'RU.FIDO', b'R50.SYSOP', b'A B', b'X,Y', b'"Q"', b'=SUM(A1)', b'\xc4\xc4.RULE', b'', b'NETMAIL', b' LEAD']
    nodes = [b'2:5020/1234', b'2:5020/1234.0', b'1:1/100.5', b'3:33/333.3', b'2:5020/1234.00']
    lines = []
    for i in range(3000):
        stamp = b'2026-12-%02d 10:%02d:%02d ' % (20 + i % 7, i // 60 % 60, i % 60)
        kind = rng.randrange(4)
        count = rng.choice([0, 1, 7, -3, rng.randrange(10**6), 3 * 10**9])
        if kind == 0:
            body = b'%s: toss - %d msgs (%d bytes)' % (rng.choice(areas), count, rng.randrange(10**7))
        elif kind == 1:
            body = b'[01] Sent to %s - %d bytes, 1 s' % (rng.choice(nodes), count)
        elif kind == 2:
            body = b'[02] [Inbound] (%d bytes from %s) x.pkt' % (count, rng.choice(nodes))
        else:
            body = b'%s: sent - 1 msgs (2 bytes)' % rng.choice(areas)
        lines.append(stamp + body)
    paths = [os.path.join(folder, name) for name in ('gen.log', 'gen-crlf.log', 'gen.log.gz')]
    with open(paths[0], 'wb') as f:
        f.write(b'\n'.join(lines[:1000]) + b'\n')
    with open(paths[1], 'wb') as f:
        f.write(b'\r\n'.join(lines[1000:2000]) + b'\r\n')
    plain = b'\n'.join(lines[2000:]) + b'\n'
    with open(paths[2], 'wb') as f:
        f.write(gzip.compress(plain[:len(plain) // 2]) + gzip.compress(plain[len(plain) // 2:]))
    return paths, [None, None, plain]


def read_bytes(path, plain):
    if plain is not None:
        return plain
    with open(path, 'rb') as f:
        return f.read()


def report_of(data):
    """The rows and totals of mirstat's report on `data`, parsed from its
    columns: a key, then two grouped numbers separated by blanks."""
    path = os.path.join(folder, 'all.log')
    with open(path, 'wb') as f:
        f.write(data)
    out = subprocess.run([mirstat, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout.decode('latin-1').split('\n')
    # The rule is 0xC4, or U+2500 in UTF-8 in a build for UTF-8 terminals.
    rule_lines = ('\xc4' * 65, '\u2500'.encode('utf-8').decode('latin-1') * 65)
    rules = [i for i, line in enumerate(out) if line in rule_lines]
    assert len(rules) == 4, 'not a report'

    def row(line):
        parts = line.rsplit(None, 2)
        key = parts[0] if len(parts) == 3 else ''
        # The first number's field starts right after the key.
        key = line[:len(key)]
        return [key.encode('latin-1')] + [int(p.replace("'", '')) for p in parts[-2:]]

    tables = [[row(l) for l in out[rules[0] + 1:rules[1]]], [row(l) for l in out[rules[2] + 1:rules[3]]]]
    totals = [row(out[rules[1] + 1])[1:], row(out[rules[3] + 1])[1:]]
    return tables, totals


def csv_rows(table, logs):
    out = subprocess.run([export, '--table=' + table] + logs, stdout=subprocess.PIPE, check=True).stdout
    rows = list(csv.reader(io.StringIO(out.decode('latin-1'), newline='')))
    assert rows[0] == (['area', 'size', 'msgs'] if table == 'echoes' else ['address', 'sent', 'received'])
    return [[r[0].encode('latin-1'), int(r[1]), int(r[2])] for r in rows[1:]]


def whitespace_free_lines(data):
    return sum(1 for line in data.split(b'\n') if line.strip(b' \t\r\v\f'))


made, plains = generated_logs()
logs = given + made
data = b''.join(read_bytes(p, plains[made.index(p)] if p in made else None) for p in logs)
tables, totals = report_of(data)
assert tables[0] and tables[1], 'the logs hold traffic'

failures = []
if csv_rows('echoes', logs) != tables[0]:
    failures.append('CSV echoes differ from the report')
if csv_rows('nodes', logs) != tables[1]:
    failures.append('CSV nodes differ from the report')
exported = json.loads(subprocess.run([export, '-f', 'json'] + logs, stdout=subprocess.PIPE, check=True).stdout)
echoes = [[e['area'].encode('latin-1'), e['size'], e['msgs']] for e in exported['echoes']]
nodes = [[n['address'].encode('latin-1'), n['sent'], n['received']] for n in exported['nodes']]
t = exported['totals']
if [echoes, nodes] != tables:
    failures.append('JSON rows differ from the report')
if [[t['echoes']['size'], t['echoes']['msgs']], [t['nodes']['sent'], t['nodes']['received']]] != totals:
    failures.append('JSON totals differ from the report')
if exported['logs'] != logs or exported['lines'] != whitespace_free_lines(data):
    failures.append('JSON logs or lines are wrong')
print('%d logs, %d areas, %d nodes' % (len(logs), len(tables[0]), len(tables[1])))
sys.exit('\n'.join(failures) if failures else 0)
