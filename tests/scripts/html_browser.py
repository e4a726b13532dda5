"""mirstat-export's page in a real browser: Debian's chromium-headless-shell
renders the page of a week-long fixture at 1280 and at 360 pixels wide, tall
enough to hold both charts, to PNG. The browser must end well, report no
error about the page, and the image must show every colour of the charts'
palette (a blank or broken page shows none of them).

Usage: html_browser.py EXPORT FIXTURE WORK_FOLDER

Where no browser can be had, the test says so and exits with 77, which
CTest counts as skipped, never as passed.
"""
import collections
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
# The sizes rendered: the width, and a height that holds the heading, the
# totals and both charts with their legends.
VIEWPORTS = [(1280, 1300), (360, 1700)]
# Lines of the browser's log that tell of trouble with the page itself, as
# opposed to the machine (no D-Bus, no GPU), which headless runs often lack.
PAGE_ERRORS = re.compile(r'CONSOLE|Failed to load|net::ERR_|Refused to|Uncaught|Not allowed to load|:FATAL:')


def browser():
    for name in ('chromium-headless-shell', 'chromium', 'chromium-browser'):
        found = shutil.which(name)
        if found:
            return found
    for path in ('/usr/lib/chromium/chromium-headless-shell', '/usr/lib/chromium/chromium'):
        if os.access(path, os.X_OK):
            return path
    return None


def browser_command(binary, profile, width, height, page, image):
    command = [binary, '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
               '--hide-scrollbars', '--force-device-scale-factor=1', '--window-size=%d,%d' % (width, height),
               '--screenshot=' + image]
    if os.geteuid() == 0:
        command.append('--no-sandbox')  # the sandbox refuses to run as root
    return command + ['file://' + os.path.abspath(page)]


def png_pixels(path):
    """Width, height, channels and the rows of an 8-bit RGB or RGBA PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    position, compressed, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack('>I4s', data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            compressed.append(body)
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError('a PNG kind this test does not read: depth %d, colour type %d' % (depth, colour))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(compressed))
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def colour_counts(rows, channels):
    """How many pixels show each colour, as RGB bytes."""
    counts = collections.Counter()
    for row in rows:
        counts.update(row[i:i + 3] for i in range(0, len(row), channels))
    return counts


def palette(page):
    """The charts' colours as the page's style sheet sets them (light scheme)."""
    style = re.search(rb':root\{[^}]*\}', page).group(0).decode()
    return {name: bytes.fromhex(value) for name, value in re.findall(r'--(c\d|co):#([0-9A-Fa-f]{6})', style)}


# Added before </body> of a copy: the widths, as an attribute of the body
# that --dump-dom shows.
MEASURE = (b'<script>document.body.setAttribute("data-widths", [document.documentElement.scrollWidth, '
           b'window.innerWidth].concat(Array.from(document.querySelectorAll(".chart svg"), '
           b'svg => Math.ceil(svg.getBoundingClientRect().width) - svg.parentNode.clientWidth)).join(" "))'
           b'</script></body>')


def widths(binary, page, width, work):
    """The page's width, the window's and, per chart, how much wider it is
    than its box, as the browser lays the page out at `width`."""
    with open(page, 'rb') as f:
        measured = f.read().replace(b'</body>', MEASURE)
    copy = os.path.join(work, 'measured.html')
    with open(copy, 'wb') as f:
        f.write(measured)
    with tempfile.TemporaryDirectory(prefix='mirstat-browser-') as profile:
        command = browser_command(binary, profile, width, 800, copy, '')
        command = [c for c in command if not c.startswith('--screenshot')]
        command.insert(-1, '--dump-dom')
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    found = re.search(rb'data-widths="([-0-9 ]*)"', run.stdout)
    return [int(n) for n in found.group(1).split()] if found else None


def main():
    export, fixture, work = sys.argv[1:4]
    binary = browser()
    if binary is None:
        print('SKIPPED: no chromium-headless-shell (apt-get install chromium-headless-shell): the page was not '
              'rendered in a browser')
        return SKIPPED
    os.makedirs(work, exist_ok=True)
    page_path = os.path.join(work, 'week.html')
    result = subprocess.run([export, '--format=html', fixture], stdout=subprocess.PIPE)
    if result.returncode != 0:
        print('mirstat-export exited with %d' % result.returncode)
        return 1
    with open(page_path, 'wb') as f:
        f.write(result.stdout)
    colours = palette(result.stdout)
    if len(colours) != 10:
        print('the page sets %d chart colours, not 10' % len(colours))
        return 1

    failures = []
    for width, height in VIEWPORTS:
        image = os.path.join(work, 'week-%d.png' % width)
        if os.path.exists(image):
            os.remove(image)
        with tempfile.TemporaryDirectory(prefix='mirstat-browser-') as profile:
            try:
                run = subprocess.run(browser_command(binary, profile, width, height, page_path, image),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            except subprocess.TimeoutExpired:
                failures.append('%d px: the browser did not finish in 120 s' % width)
                continue
        log = (run.stdout + run.stderr).decode('utf-8', 'replace')
        errors = [line for line in log.splitlines() if PAGE_ERRORS.search(line)]
        if run.returncode != 0 or errors or not os.path.exists(image):
            failures.append('%d px: the browser exited with %d, reporting %r' % (width, run.returncode, errors or log))
            continue
        shown_width, shown_height, channels, rows = png_pixels(image)
        if (shown_width, shown_height) != (width, height):
            failures.append('%d px: the image is %dx%d' % (width, shown_width, shown_height))
        counts = colour_counts(rows, channels)
        missing = [name for name, colour in sorted(colours.items()) if counts[colour] < 50]
        if missing:
            failures.append('%d px: the image lacks the chart colours %s (pixels per colour: %r)' %
                            (width, ', '.join(missing), {n: counts[c] for n, c in colours.items()}))
        else:
            print('%d px: %s' % (width, ', '.join('%s %d' % (n, counts[c]) for n, c in sorted(colours.items()))))
        measured = widths(binary, page_path, width, work)
        if measured is None or len(measured) < 4:
            failures.append('%d px: the widths could not be measured: %r' % (width, measured))
        elif measured[0] != measured[1] or max(measured[2:]) > 0:
            failures.append('%d px: the page is %d px wide in a window of %d, its charts wider than their box by %r'
                            % (width, measured[0], measured[1], measured[2:]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
