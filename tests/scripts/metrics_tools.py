"""mirstat-export's metrics read by the real programs that read them.

  metrics_tools.py promtool EXPORT WORK_FOLDER
      Debian's `promtool check metrics` takes the metrics of a log of
      hostile names, from the log and from a history, without a complaint
      (and refuses a text with a bad label value, so that its silence means
      something).
  metrics_tools.py node-exporter EXPORT WORK_FOLDER
      Debian's prometheus-node-exporter, listening on loopback only, serves
      the metrics written into its textfile folder: a scrape of /metrics
      holds every counter with its value, each name one label value, and
      node_textfile_scrape_error 0. The exporter is always stopped.

Where the program cannot be had, the test says so and exits with 77,
which CTest counts as skipped, never as passed.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

SKIPPED = 77
# How long the exporter may take to answer, and to end once told.
START_SECONDS = 20
STOP_SECONDS = 5

# Areas whose names the format could mistake for its own syntax, and bytes
# outside printable ASCII; the scanner takes any name without a lower-case
# letter. Then nodes: an address with a control byte and none at all.
HOSTILE_AREAS = [
    b'RU.COOKING', b'Q"UOTE', b'BACK\\SLASH', b'\\"', b'{A="1",B="2"} 3', b'# TYPE X COUNTER',
    b'TRAIL\\', b'A\\X41', b'AA', b'KOI8.\xf0\xd2\xc9\xd7\xc5\xd4', b'CP866.\x8f\xe0\xa8\xa2\xa5\xe2',
    b'NUL\x00BYTE', b'CR\rTAB\tESC\x1b[2J', b'DEL\x7f\xff',
]


def hostile_log():
    lines = [b'2026-12-26 07:59:00 Mirel Tosser 2.02 started']
    for i, name in enumerate(HOSTILE_AREAS):
        lines.append(b'2026-12-26 08:%02d:00 %s: toss - %d msgs (%d bytes)' % (i, name, i + 1, 1000 * (i + 1)))
    lines += [
        b'2026-12-26 09:00:00 [01] Sent to 2:5020/52 - 70000 bytes, 1.0 s',
        b'2026-12-26 09:00:01 [01] [Inbound] (50000 bytes from 2:5020/52) a.pkt',
        b'2026-12-27 09:00:02 [01] Sent to 2:5020/1\x011 - 5 bytes, 1.0 s',
        b'2026-12-27 09:00:03 [01] Sent to nowhere - 900 bytes, 1.0 s',
        b'????-??-?? ??:??:?? FIDO.SYSOP: toss - 5 msgs (777 bytes)',
    ]
    return b'\n'.join(lines) + b'\n'


def shown(name):
    """A name as the text report shows it, uncut: the label's value."""
    out = []
    for byte in name:
        if byte == 0x5C:
            out.append('\\\\')
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append('\\x%02X' % byte)
    return ''.join(out)


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def fail(message):
    print('FAIL: ' + message)
    sys.exit(1)


def export(exporter, arguments):
    result = run([exporter, '--format=prometheus'] + arguments)
    if result.returncode != 0 or result.stderr:
        fail('%s: status %d, %r' % (' '.join(arguments), result.returncode, result.stderr))
    return result.stdout


def write_log(work):
    log = os.path.join(work, 'hostile.log')
    with open(log, 'wb') as f:
        f.write(hostile_log())
    return log


def find_program(name):
    found = shutil.which(name) or ('/usr/bin/' + name if os.access('/usr/bin/' + name, os.X_OK) else None)
    if not found:
        print('%s is not installed (Debian package %s): skipped'
              % (name, 'prometheus' if name == 'promtool' else name))
        sys.exit(SKIPPED)
    return found


def promtool_test(exporter, work):
    promtool = find_program('promtool')
    broken = run([promtool, 'check', 'metrics'], input=b'x_total{a="b"c"} 1\n')
    if broken.returncode == 0:
        fail('promtool took a label value with a bare quote: its check tells nothing')
    log = write_log(work)
    history = os.path.join(work, 'hostile.db')
    if os.path.exists(history):
        os.remove(history)
    texts = {
        'the log, every key': export(exporter, ['--top=0', log]),
        'the log, top 3': export(exporter, ['-n', '3', log]),
        'the history': export(exporter, ['--top=0', '--db=' + history, log]),
        'an empty log': export(exporter, [os.devnull]),
    }
    for what, text in texts.items():
        checked = run([promtool, 'check', 'metrics'], input=text)
        if checked.returncode != 0 or checked.stdout or checked.stderr:
            fail('promtool check metrics on %s: status %d\n%s%s' % (
                what, checked.returncode, checked.stdout.decode(errors='replace'),
                checked.stderr.decode(errors='replace')))
    print('promtool check metrics: %d texts clean' % len(texts))


# One sample of the text format: NAME, optional {LABELS}, VALUE.
SAMPLE = re.compile(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def unescape(value):
    return re.sub(r'\\(.)', lambda m: {'n': '\n'}.get(m.group(1), m.group(1)), value)


def parse_exposition(text):
    """{(name, ((label, value), ...)): value} of every sample."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith('#'):
            continue
        match = SAMPLE.match(line)
        if not match:
            fail('the exporter served a line not read: %r' % line)
        name, labels, value = match.groups()
        pairs = []
        rest = labels or ''
        while rest:
            label = LABEL.match(rest)
            if not label:
                fail('labels not read: %r' % line)
            pairs.append((label.group(1), unescape(label.group(2))))
            rest = rest[label.end():]
        samples[(name, tuple(pairs))] = float(value)
    return samples


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def scrape(node_exporter, folder, work):
    """Starts the exporter on a free loopback port, returns what /metrics
    served, and stops it; None when it could not listen."""
    port = free_port()
    log_path = os.path.join(work, 'node-exporter.log')
    with open(log_path, 'wb') as log:
        process = subprocess.Popen(
            [node_exporter, '--collector.disable-defaults', '--collector.textfile',
             '--collector.textfile.directory=' + folder, '--web.listen-address=127.0.0.1:%d' % port],
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if process.poll() is not None:
                return None  # the port was taken meanwhile, or it failed
            try:
                with urllib.request.urlopen('http://127.0.0.1:%d/metrics' % port, timeout=2) as answer:
                    return answer.read().decode('utf-8')
            except OSError:
                time.sleep(0.1)
        fail('prometheus-node-exporter did not answer within %d s' % START_SECONDS)
    finally:
        process.terminate()
        try:
            process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def node_exporter_test(exporter, work):
    node_exporter = find_program('prometheus-node-exporter')
    log = write_log(work)
    folder = os.path.join(work, 'textfile')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    prom = os.path.join(folder, 'mirstat.prom')
    result = run([exporter, '--format=prometheus', '--top=0', '-o', prom, log])
    if result.returncode != 0 or result.stderr:
        fail('writing %s: status %d, %r' % (prom, result.returncode, result.stderr))
    text = None
    for _ in range(3):
        text = scrape(node_exporter, folder, work)
        if text is not None:
            break
    if text is None:
        with open(os.path.join(work, 'node-exporter.log'), 'rb') as said:
            sys.stdout.write(said.read().decode(errors='replace'))
        fail('prometheus-node-exporter did not start')
    served = parse_exposition(text)

    data = json.loads(run([exporter, '--format=json', log]).stdout.decode('latin-1'))
    expected = {}
    for area in data['echoes']:
        label = (('area', shown(area['area'].encode('latin-1'))),)
        expected[('mirstat_area_messages_total', label)] = area['msgs']
        expected[('mirstat_area_bytes_total', label)] = area['size']
    for node in data['nodes']:
        address = node['address'].encode('latin-1')
        label = (('node', shown(address) if address else '(no address)'),)
        expected[('mirstat_node_sent_bytes_total', label)] = node['sent']
        expected[('mirstat_node_received_bytes_total', label)] = node['received']
    totals = data['totals']
    expected[('mirstat_messages_total', ())] = totals['echoes']['msgs']
    expected[('mirstat_echo_bytes_total', ())] = totals['echoes']['size']
    expected[('mirstat_sent_bytes_total', ())] = totals['nodes']['sent']
    expected[('mirstat_received_bytes_total', ())] = totals['nodes']['received']
    expected[('mirstat_areas', ())] = len(data['echoes'])
    expected[('mirstat_nodes', ())] = len(data['nodes'])
    expected[('mirstat_newest_day_timestamp_seconds', ())] = 1798329600  # 2026-12-27
    expected[('node_textfile_scrape_error', ())] = 0

    if len(data['echoes']) != len(HOSTILE_AREAS) + 1:
        fail('the log holds %d areas, not %d' % (len(data['echoes']), len(HOSTILE_AREAS) + 1))
    for key, value in sorted(expected.items()):
        if served.get(key) != value:
            fail('%s%s: served %r, not %r' % (key[0], dict(key[1]), served.get(key), value))
    ours = {key for key in served if key[0].startswith('mirstat_')}
    extra = ours - set(expected) - {('mirstat_last_success_timestamp_seconds', ())}
    if extra:
        fail('served series that the file does not hold: %r' % sorted(extra))
    if ('mirstat_last_success_timestamp_seconds', ()) not in served:
        fail('no mirstat_last_success_timestamp_seconds')
    print('prometheus-node-exporter served %d mirstat series, node_textfile_scrape_error 0' % len(ours))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ('promtool', 'node-exporter'):
        sys.exit(__doc__)
    mode, exporter, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    if mode == 'promtool':
        promtool_test(exporter, work)
    else:
        node_exporter_test(exporter, work)


if __name__ == '__main__':
    main()
