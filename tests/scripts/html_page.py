"""mirstat-export's page, parsed: valid HTML5 (html5lib in strict mode),
every SVG well-formed XML, nothing that runs or loads (no script, no event
handler, no URL but the SVG namespace and local url(#id) fills), only the
elements the page is made of, a title on every bar segment; names,
addresses and paths as text, their bytes escaped; and the numbers of the
JSON export for the same logs; with a nodelist and an echo list, the
names and titles beside the keys, the zones and nets summed from the
JSON export's addresses, the regions, and what the lists reveal of the
newest day against the JSON export's statuses.

Usage: html_page.py SAMPLES EXPORT FIXTURE_FOLDER WORK_FOLDER

SAMPLES is mirstat_html_samples, which writes pages of hand-made traffic;
EXPORT is mirstat-export, run on the fixtures and on logs this test writes
with hostile names. Runs in /usr/bin/python3, where Debian's html5lib is.
"""
import html.parser
import json
import math
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

try:
    import html5lib
except ImportError:
    sys.exit('html_page.py: html5lib is missing: apt-get install python3-html5lib (it loads in /usr/bin/python3)')

SVG = 'http://www.w3.org/2000/svg'
# What the page is made of, and nothing else: a name that injected markup
# would show up here as an element of its own.
HTML_ELEMENTS = {'html', 'head', 'meta', 'title', 'style', 'body', 'header', 'h1', 'h2', 'h3', 'p', 'ul', 'li',
                 'section', 'figure', 'figcaption', 'div', 'span', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
                 'details', 'summary'}
SVG_ELEMENTS = {'svg', 'title', 'defs', 'pattern', 'rect', 'line', 'text'}
ALLOWED_ATTRIBUTES = {'lang', 'charset', 'name', 'content', 'class', 'id', 'xmlns', 'width', 'height', 'viewBox',
                      'role', 'x', 'y', 'x1', 'y1', 'x2', 'y2', 'text-anchor', 'transform', 'fill',
                      'patternUnits', 'patternTransform'}
LOCAL_FILL = re.compile(r'url\(#[a-z][a-z0-9]*\)')
# What the page shows for an empty area name and an empty address.
NO_NAME, NO_ADDRESS = '(no name)', '(no address)'
# The most bars a chart has, and the most characters of a name shown.
MOST_BARS, LONGEST_SHOWN = 400, 60

failures = []


def fail(page, message):
    failures.append('%s: %s' % (page, message))


def local_name(tag):
    return tag.split('}', 1)[1] if tag.startswith('{') else tag


def check_page(name, data):
    """The checks every page passes. Returns the html5lib tree."""
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        tree = parser.parse(data)
    except html5lib.html5parser.ParseError as error:
        fail(name, 'not valid HTML5: %s' % error)
        return None
    if not data.startswith(b'<!DOCTYPE html>\n'):
        fail(name, 'does not start with the HTML5 doctype')
    for element in tree.iter():
        if not isinstance(element.tag, str):
            continue
        in_svg = element.tag.startswith('{%s}' % SVG)
        tag = local_name(element.tag)
        if tag not in (SVG_ELEMENTS if in_svg else HTML_ELEMENTS):
            fail(name, 'unexpected element <%s>' % tag)
        for attribute, value in element.attrib.items():
            attribute = local_name(attribute)
            if attribute not in ALLOWED_ATTRIBUTES:
                fail(name, 'unexpected attribute %s on <%s>' % (attribute, tag))
            if attribute == 'xmlns' and value != SVG:
                fail(name, 'a namespace other than SVG\'s: %r' % value)
            if attribute != 'xmlns' and ('url(' in value or ':' in value) and not LOCAL_FILL.fullmatch(value):
                fail(name, 'a URL or scheme in %s=%r' % (attribute, value))
        if tag == 'style':
            style = element.text or ''
            if re.search(r'url\((?!#)|@import|@font-face|:/', style):
                fail(name, 'the style sheet loads something')
        if in_svg and tag == 'rect' and {'seg', 'empty'} & set(element.get('class', '').split()):
            titles = [child for child in element if local_name(child.tag) == 'title']
            if len(titles) != 1 or not (titles[0].text or '').strip():
                fail(name, 'a bar segment without its title')
    styles = [e for e in tree.iter() if e.tag == 'style']
    if len(styles) != 1 or styles[0] not in tree.find('head'):
        fail(name, 'not exactly one style sheet, in the head')
    if len(tree.findall('head/meta[@charset="utf-8"]')) != 1:
        fail(name, 'no UTF-8 charset')

    # The SVGs as XML, from the page's bytes.
    text = data.decode('utf-8')
    charts = re.findall(r'<svg\b.*?</svg>', text, re.S)
    if len(charts) != len([e for e in tree.iter() if e.tag == '{%s}svg' % SVG]):
        fail(name, 'the SVGs found in the bytes are not those parsed')
    for chart in charts:
        try:
            root = ElementTree.fromstring(chart)
        except ElementTree.ParseError as error:
            fail(name, 'an SVG that is not well-formed XML: %s' % error)
            continue
        if root.tag != '{%s}svg' % SVG:
            fail(name, 'an SVG outside the SVG namespace')
        ids = {e.get('id') for e in root.iter() if e.get('id')}
        for element in root.iter():
            fill = element.get('fill')
            if fill and LOCAL_FILL.fullmatch(fill) and fill[5:-1] not in ids:
                fail(name, 'a fill of a pattern the chart does not define: %s' % fill)
        check_chart(name, root)
    for figure in tree.iter('figure'):
        check_legend(name, figure)
    check_dark_colours(name, text)
    return tree


def check_chart(name, root):
    """At most MOST_BARS bars; periods without traffic marked on the
    baseline, not drawn to the top; no two looks alike among the hatches."""
    def tag(element):
        return local_name(element.tag)
    baselines = [float(e.get('y1')) for e in root.iter() if tag(e) == 'line' and e.get('class') == 'axis'
                 and e.get('y1') == e.get('y2')]
    if len(baselines) != 1:
        fail(name, 'a chart without one baseline')
        return
    bars = {e.get('x') for e in root.iter() if tag(e) == 'rect' and {'seg', 'empty'} & set(e.get('class', '').split())}
    if len(bars) > MOST_BARS:
        fail(name, 'a chart of %d bars' % len(bars))
    for empty in (e for e in root.iter() if tag(e) == 'rect' and e.get('class') == 'empty'):
        top, height = float(empty.get('y')), float(empty.get('height'))
        if abs(top + height - baselines[0]) > 0.01 or height > 2:
            fail(name, 'a period without traffic drawn from %g to %g, the baseline at %g' %
                 (top, top + height, baselines[0]))
            break
    looks = [(p[0].get('class'), p.get('patternTransform')) for p in root.iter() if tag(p) == 'pattern']
    if len(set(looks)) != len(looks):
        fail(name, 'two hatched patterns look alike: %r' % looks)


def check_legend(name, figure):
    """Every key of a legend named, shortened when long, in a look of its own."""
    swatches = []
    for item in figure.iter('li'):
        label = ''.join(item.itertext())
        if not label.strip():
            fail(name, 'a legend entry without a name')
        if len(label) > LONGEST_SHOWN:
            fail(name, 'a legend entry of %d characters' % len(label))
        swatch = [e for e in item if e.tag == 'span' and 'sw' in e.get('class', '').split()]
        swatches.append(frozenset(swatch[0].get('class').split()) if swatch else None)
    if len(set(swatches)) != len(swatches):
        fail(name, 'two keys of a legend look alike')


def luminance(colour):
    channels = [int(colour[i:i + 2], 16) / 255 for i in (0, 2, 4)]
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(a, b):
    low, high = sorted((luminance(a), luminance(b)))
    return (high + 0.05) / (low + 0.05)


def check_dark_colours(name, text):
    """On the dark background every colour of the charts stands out from it
    by 3:1 at least, as WCAG asks of the parts of a graphic."""
    light = dict(re.findall(r'--(\w+):#([0-9A-Fa-f]{6})', re.search(r':root\{[^}]*\}', text).group(0)))
    dark_block = re.search(r'@media \(prefers-color-scheme:dark\)\{:root\{[^}]*\}', text)
    if dark_block is None:
        fail(name, 'no dark colour scheme')
        return
    dark = dict(light, **dict(re.findall(r'--(\w+):#([0-9A-Fa-f]{6})', dark_block.group(0))))
    for key in sorted(k for k in dark if re.fullmatch(r'c\d|co', k)):
        if contrast(dark[key], dark['bg']) < 3:
            fail(name, 'the chart colour %s #%s is %.2f:1 on the dark background' %
                 (key, dark[key], contrast(dark[key], dark['bg'])))


BIDI_CONTROLS = {0x061C, 0x200E, 0x200F} | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))


def shown(raw, nameless='', charset=None):
    """A name's bytes as the page's text shows them: a name that is UTF-8 as
    text, another decoded from the single-byte `charset` where given, and
    a control character or a byte that does not decode as \\xHH; the
    empty name as `nameless`."""
    if not raw:
        return nameless
    try:
        pieces = [(c, c.encode()) for c in raw.decode('utf-8')]
    except UnicodeDecodeError:
        pieces = []
        for b in raw:
            try:
                c = chr(b) if b < 0x80 else bytes([b]).decode(charset) if charset else ''
            except UnicodeDecodeError:
                c = ''
            pieces.append((c, bytes([b])))
    text = ''
    for c, encoded in pieces:
        if c == '\\':
            text += '\\\\'
        elif c and (ord(c) >= 0xA0 or 0x20 <= ord(c) < 0x7F) and ord(c) not in BIDI_CONTROLS:
            text += c
        else:
            text += ''.join('\\x%02X' % b for b in encoded)
    return text


class Tables(html.parser.HTMLParser):
    """The rows of every table in the sections with an id, as cell texts,
    by section and by (section, heading of the h3 above, first header
    cell, number of columns) in `tables`; and the texts of the spans that
    mark escaped bytes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.section = None
        self.heading = None
        self.in_heading = False
        self.tables = {}
        self.table = None
        self.rows = {}
        self.row = None
        self.cell = None
        self.escapes = []
        self.in_escape = False
        self.in_summary = False

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == 'section':
            self.section = attributes.get('id')
        elif tag == 'h3':
            self.in_heading = True
            self.heading = ''
        elif tag == 'table':
            self.table = None
        elif tag == 'tr':
            self.row = []
        elif tag in ('td', 'th') and self.row is not None:
            self.cell = ''
        elif tag == 'span' and attributes.get('class') == 'x':
            self.in_escape = True
            self.escapes.append('')
        elif tag == 'summary' and self.cell is not None:
            self.in_summary = True  # a long name's shortened form: the cell holds it whole too

    def handle_endtag(self, tag):
        if tag == 'section':
            self.section = None
        elif tag in ('td', 'th') and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == 'tr' and self.row is not None:
            self.rows.setdefault(self.section, []).append(self.row)
            if self.table is None:
                self.table = (self.section, self.heading, self.row[0], len(self.row))
            else:
                self.tables.setdefault(self.table, []).append(self.row)
            self.row = None
        elif tag == 'h3':
            self.in_heading = False
        elif tag == 'span':
            self.in_escape = False
        elif tag == 'summary':
            self.in_summary = False

    def handle_data(self, data):
        if self.in_heading:
            self.heading += data
        if self.cell is not None and not self.in_summary:
            self.cell += data
        if self.in_escape:
            self.escapes[-1] += data


def number(text):
    if not re.fullmatch(r"-?\d{1,3}('\d{3})*", text):
        raise ValueError('not a grouped number: %r' % text)
    return int(text.replace("'", ''))


def tenths(part, whole):
    """part / whole in per cent, rounded to tenths as the program rounds
    (halves away from zero)."""
    value = part * 1000 / whole
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def per_cent(tenths_value, sign=False):
    text = '%s%d.%d%%' % ('-' if tenths_value < 0 else '', abs(tenths_value) // 10, abs(tenths_value) % 10)
    return ('+' if sign and tenths_value > 0 else '') + text


def share(part, whole):
    return '-' if whole <= 0 else per_cent(tenths(part, whole))


def grouped(value):
    return ('+' if value > 0 else '') + '{:,}'.format(value).replace(',', "'")


def compare_changes(name, tables, document):
    """The section "What changed" against the JSON export's periods: the
    last dated period with traffic and the one before it."""
    dated = [p for p in document['periods'] if p['period'] is not None]
    with_traffic = [i for i, p in enumerate(dated) if p['echoes'] or p['nodes']]
    if not with_traffic or with_traffic[-1] == 0:
        fail(name, 'the fixture has no two periods to compare')
        return
    last, before = dated[with_traffic[-1]], dated[with_traffic[-1] - 1]
    for heading, key, table, value, second, nameless in (
            ('Echo areas', 'Area', 'echoes', lambda r: r['size'], lambda r: r['msgs'], NO_NAME),
            ('Nodes', 'Node', 'nodes', lambda r: r['sent'] + r['received'], lambda r: 0, NO_ADDRESS)):
        keyed = 'area' if table == 'echoes' else 'address'
        was = {r[keyed]: value(r) for r in before[table]}
        now = sorted(last[table], key=lambda r: (-value(r), -second(r)))
        want = []
        for r in now:
            old = was.get(r[keyed])
            difference = value(r) - (old or 0)
            want.append((shown(r[keyed].encode('latin-1'), nameless), '' if old is None else grouped(old).lstrip('+'),
                         grouped(value(r)).lstrip('+'), grouped(difference) if difference else '0',
                         'new' if old is None else share(difference, old) if difference <= 0 else
                         per_cent(tenths(difference, old), sign=True)))
        want.sort(key=lambda row: -abs(int(row[3].replace("'", ''))))
        got = [tuple(row) for row in tables.tables.get(('changes', heading, key, 5), [])]
        if got != want:
            fail(name, 'what changed in the %s differs from the JSON export:\n  %r\n  %r' % (table, got, want))
        present = {r[keyed] for r in last[table]}
        # By day, a key's last day with traffic is the last period with a row of it.
        last_day = {}
        for period in dated:
            for r in period[table]:
                last_day[r[keyed]] = period['period']
        silent = [(shown(r[keyed].encode('latin-1'), nameless), grouped(value(r)).lstrip('+'), last_day[r[keyed]])
                  for r in sorted(before[table], key=lambda r: (-value(r), -second(r))) if r[keyed] not in present]
        got = [tuple(row) for row in tables.tables.get(('changes', heading, key, 3), [])]
        if got != silent:
            fail(name, 'the silent %s differ from the JSON export:\n  %r\n  %r' % (table, got, silent))


def compare_with_json(name, page, document, counts=True):
    """The page's tables and totals against the JSON export's; without
    `counts` (read from the history) the page has no lines and recorded."""
    tables = Tables()
    tables.feed(page.decode('utf-8'))
    totals = {row[0]: number(row[1]) for row in tables.rows.get('totals', [])}
    expected = {'Echo mail, bytes': document['totals']['echoes']['size'],
                'Echo mail, messages': document['totals']['echoes']['msgs'],
                'Bytes sent': document['totals']['nodes']['sent'],
                'Bytes received': document['totals']['nodes']['received'],
                'Lines': document['lines'], 'Recorded lines': document['recorded']}
    if not counts:
        del expected['Lines'], expected['Recorded lines']
    if totals != expected:
        fail(name, 'totals %r, the JSON export has %r' % (totals, expected))

    def raw(text):
        return text.encode('latin-1')

    areas = [row for row in tables.rows.get('areas', []) if row[0] != 'Area']
    total = document['totals']['echoes']['size']
    want = sorted(document['echoes'], key=lambda r: (-r['size'], -r['msgs']))
    got = [(a, number(s), number(m), p) for a, s, m, p in (row[:4] for row in areas)]
    want = [(shown(raw(r['area']), NO_NAME), r['size'], r['msgs'], share(r['size'], total)) for r in want]
    if got != want:
        fail(name, 'the areas differ from the JSON export\'s:\n  %r\n  %r' % (got[:5], want[:5]))
    nodes = [row for row in tables.rows.get('nodes', []) if row[0] != 'Node']
    total = document['totals']['nodes']['sent'] + document['totals']['nodes']['received']
    want = sorted(document['nodes'], key=lambda r: -(r['sent'] + r['received']))
    got = [(a, number(s), number(r), p) for a, s, r, p in (row[:4] for row in nodes)]
    want = [(shown(raw(r['address']), NO_ADDRESS), r['sent'], r['received'], share(r['sent'] + r['received'], total))
            for r in want]
    if got != want:
        fail(name, 'the nodes differ from the JSON export\'s:\n  %r\n  %r' % (got[:5], want[:5]))
    return tables


def compare_lists(name, tables, document, by_day):
    """With --nodelist and --echolist: the titles, names and sysops beside
    the keys, the zones and nets summed here from the JSON export's
    addresses, the regions adding up to the nodes, and the keys of the
    newest day that the lists reveal, against the JSON's statuses."""
    def raw(text):
        return None if text is None else text.encode('latin-1')

    def listed(text):
        return '' if text is None or not text.strip(' ') else shown(raw(text))

    titles = {r['area']: listed(r['title']) for r in document['echoes']}
    for row in tables.rows.get('areas', [])[1:]:
        area = next((a for a in titles if shown(raw(a), NO_NAME) == row[0]), None)
        if area is None or len(row) != 5 or row[4] != titles[area]:
            fail(name, 'the area row %r lacks its title %r' % (row, titles.get(area)))
    who = {r['address']: (listed(r['name']), listed(r['sysop'])) for r in document['nodes']}
    for row in tables.rows.get('nodes', [])[1:]:
        address = next((a for a in who if shown(raw(a), NO_ADDRESS) == row[0]), None)
        if address is None or len(row) != 6 or tuple(row[4:]) != who[address]:
            fail(name, 'the node row %r lacks its name and sysop %r' % (row, who.get(address)))

    total = document['totals']['nodes']['sent'] + document['totals']['nodes']['received']
    zones, nets = {}, {}
    for r in document['nodes']:
        match = re.match(r'(\d+):(\d+)/', r['address'])
        zone, net = (int(match.group(1)), int(match.group(2))) if match else (0, 0)
        for table, key in ((zones, zone), (nets, (zone, net))):
            sent, received, count = table.get(key, (0, 0, 0))
            table[key] = (sent + r['sent'], received + r['received'], count + 1)

    def rows(table, label):
        return [[label(key), grouped(count).lstrip('+') or '0', grouped(sent).lstrip('+') or '0',
                 grouped(received).lstrip('+') or '0', share(sent + received, total)]
                for key, (sent, received, count) in table]

    networks = tables.tables
    want_zones = rows(sorted(zones.items()), str)
    ranked = sorted(sorted(nets.items()), key=lambda item: -(item[1][0] + item[1][1]))
    want_nets = rows(ranked[:10], lambda key: '%d:%d' % key)
    got_zones = networks.get(('networks', 'Zones', 'Zone', 5), [])
    got_nets = [row for row in networks.get(('networks', 'Top nets', 'Net', 5), []) if not row[0].startswith('others')]
    if got_zones != want_zones:
        fail(name, 'the zones %r, summed from the JSON export %r' % (got_zones, want_zones))
    if got_nets != want_nets:
        fail(name, 'the top nets %r, summed from the JSON export %r' % (got_nets, want_nets))
    regions = networks.get(('networks', 'Regions', 'Region', 5), [])
    if sum(number(row[1]) for row in regions) != len(document['nodes']) or not regions:
        fail(name, 'the regions %r do not hold every node' % regions)

    newest = [p for p in by_day['periods'] if p['period'] is not None][-1]
    status = {r['address']: r['status'] for r in document['nodes']}
    findings = {'unlisted': 'not in the nodelist', 'down': 'listed as Down', 'hold': 'listed as Hold'}
    want = sorted([findings[status[r['address']]], shown(raw(r['address']))] for r in newest['nodes']
                  if status[r['address']] in findings)
    want += sorted(['not in the echo list', shown(raw(r['area']))] for r in newest['echoes']
                   if document_title(document, r['area']) is None)
    got = [row[:2] for row in tables.rows.get('revealed', [])[1:]]
    if sorted(got) != sorted(want):
        fail(name, 'the lists reveal %r, the JSON export says %r' % (got, want))


def document_title(document, area):
    return next((r['title'] for r in document['echoes'] if r['area'] == area), None)


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        fail(command[0], '%r exited with %d: %r' % (command, result.returncode, result.stderr))
    return result.stdout


def page_text(tree):
    return ''.join(tree.itertext())


def figures(tree):
    """Each chart's figure by its caption: its texts and its SVG, if any."""
    found = {}
    for figure in tree.iter('figure'):
        caption = ''.join(figure.find('figcaption').itertext())
        notes = [''.join(p.itertext()) for p in figure.iter('p') if p.get('class') == 'note']
        svgs = [e for e in figure.iter() if e.tag == '{%s}svg' % SVG]
        legend = [''.join(li.itertext()) for li in figure.iter('li')]
        found[caption.split(':')[0]] = (notes, svgs, legend)
    return found


# The captions of the charts over time; those by hour of the day are checked
# apart.
OVER_TIME = ('Echo mail', 'Node traffic')


def check_hours(export, fixtures):
    """The hours of the day: 24 bars a chart, and a table that holds the
    totals of JSON's periods by hour of the day."""
    week = os.path.join(fixtures, 'html-week.log')
    page = run([export, '--format=html', week])
    tree = check_page('hours', page)
    if tree is None:
        return
    found = figures(tree)
    for caption in ('Echo mail by hour of the day', 'Node traffic by hour of the day'):
        if caption not in found:
            fail('hours', 'no chart %r: %r' % (caption, sorted(found)))
            continue
        counted = {e.get('x') for svg in found[caption][1] for e in svg.iter()
                   if local_name(e.tag) == 'rect' and {'seg', 'empty'} & set(e.get('class', '').split())}
        if len(counted) != 24:
            fail('hours', '%s: %d bars, not 24' % (caption, len(counted)))
    document = json.loads(run([export, '--format=json', '--by=hour-of-day', week]))
    want = [[p['period']] + [grouped(p['totals'][table][column]).lstrip('+')
                             for table, column in (('echoes', 'size'), ('echoes', 'msgs'), ('nodes', 'sent'),
                                                   ('nodes', 'received'))]
            for p in document['periods'] if p['period'] is not None]
    parsed = Tables()
    parsed.feed(page.decode('utf-8'))
    got = parsed.rows.get('hours', [])
    if got[1:] != want:
        fail('hours', 'the table of the hours is not JSON\'s:\n  %r\n  %r' % (got, want))

    # The running last day's estimate, drawn apart on the charts over time.
    hours_log = os.path.join(fixtures, 'hours.log')
    page = run([export, '--format=html', hours_log])
    tree = check_page('estimate', page)
    if tree is None:
        return
    last = json.loads(run([export, '--format=json', '--by=day', hours_log]))['periods'][-2]
    estimate = last['estimate']
    found = figures(tree)
    for caption, value in (('Echo mail', estimate['echoes']['size']),
                           ('Node traffic', estimate['nodes']['sent'] + estimate['nodes']['received'])):
        titles = [''.join(e.itertext()) for svg in found[caption][1] for e in svg.iter()
                  if local_name(e.tag) == 'rect' and e.get('class') == 'est']
        want = ['%s: %s bytes at the same pace' % (last['period'], grouped(value).lstrip('+'))]
        if titles != want:
            fail('estimate', '%s: %r, not %r' % (caption, titles, want))


def check_spans_and_looks(export, fixtures, work):
    """The page of long spans, many keys, long and empty names, undated
    traffic and no traffic at all, through the program."""
    week = os.path.join(fixtures, 'html-week.log')
    with open(week, 'rb') as f:
        week_bytes = f.read()

    # A node whose clock stood at 1970 for one line: years, not weeks.
    stray = os.path.join(work, 'stray.log')
    with open(stray, 'wb') as f:
        f.write(b'1970-01-01 00:00:07 RU.FIDO: toss - 1 msgs (100 bytes)\n' + week_bytes)
    for name, command, by, asked, bars in (
            ('stray date', [stray], 'year', 'by week the charts would have 2\'973 bars', 57),
            ('ten thousand years', ['--since=0001-01-01', '--until=9999-12-31', '--by=day', week], 'century',
             'by day the charts would have 3\'652\'059 bars', 100),
            ('a year by day', ['--since=2026-01-01', '--until=2026-12-31', '--by=day', week], 'day', None, 365)):
        page = run([export, '--format=html'] + command)
        tree = check_page(name, page)
        if tree is None:
            continue
        heading = [''.join(h.itertext()) for h in tree.iter('h2') if h.getparent() is not None] \
            if hasattr(tree, 'getparent') else [''.join(h.itertext()) for h in tree.iter('h2')]
        if 'Over time, by ' + by not in heading:
            fail(name, 'the charts are not by %s: %r' % (by, heading))
        notes = [''.join(p.itertext()) for p in tree.iter('p') if p.get('class') == 'note']
        said = [n for n in notes if n.startswith('By ')]
        if asked is None and said or asked is not None and not any(asked in n for n in said):
            fail(name, 'the page does not say what the periods are instead: %r' % said)
        for caption, (_, svgs, _) in figures(tree).items():
            if caption not in OVER_TIME:
                continue
            counted = {e.get('x') for svg in svgs for e in svg.iter()
                       if local_name(e.tag) == 'rect' and {'seg', 'empty'} & set(e.get('class', '').split())}
            if len(counted) != bars:
                fail(name, '%s: %d bars, not %d' % (caption, len(counted), bars))

    # Fifty areas, one named by 5,000 bytes, one with no name and no date,
    # a node with no address: --top=50 on the page.
    lines = []
    long_name = b'L' * 5000
    areas = [b'AREA.%02d' % i for i in range(50)] + [long_name]
    for day in (1, 2, 3):
        for i, area in enumerate(areas):
            lines.append(b'2026-12-%02d 10:%02d:%02d %s: toss - %d msgs (%d bytes)' %
                         (day, i % 60, day, area, i + 1, (60 - i) * 1000 + day))
        lines.append(b'2026-12-%02d 11:00:00 [01] [Inbound] (5000 bytes from ) x.pkt' % day)
        lines.append(b'2026-12-%02d 11:00:01 [01] Sent to 2:5020/1 - %d bytes' % (day, 9000 + day))
    lines.append(b'garbage line RU.FIDO: toss - 3 msgs (777 bytes)')
    many = os.path.join(work, 'many.log')
    with open(many, 'wb') as f:
        f.write(b'\n'.join(lines) + b'\n')
    page = run([export, '--format=html', '--top=50', many])
    tree = check_page('many keys', page)
    if tree is not None:
        compare_with_json('many keys', page, json.loads(run([export, '--format=json', many])))
        by_day = json.loads(run([export, '--format=json', '--by=day', many]))
        undated = [p for p in by_day['periods'] if p['period'] is None][0]
        echo_notes, _, echo_legend = figures(tree)['Echo mail']
        node_notes, _, node_legend = figures(tree)['Node traffic']
        want = 'In no bar: %s bytes without a readable date.' % grouped(undated['totals']['echoes']['size']).lstrip('+')
        if want not in echo_notes or any(n.startswith('In no bar') for n in node_notes):
            fail('many keys', 'the undated traffic is not said as %r: %r, %r' % (want, echo_notes, node_notes))
        if len(echo_legend) != 46 or 'The 45 largest areas have a look each; the other 7 are in others.' \
                not in echo_notes:
            fail('many keys', 'the legend has %d entries; notes %r' % (len(echo_legend), echo_notes))
        if NO_ADDRESS not in node_legend:
            fail('many keys', 'the empty address is not named in the legend: %r' % node_legend)
        text = page.decode('utf-8')
        whole = long_name.decode()
        # The whole of the long name stands only in the tables' <details>
        # and in <title>s.
        outside = re.sub(r'<details class="name"><summary>.*?</details>|<title>.*?</title>', '', text, flags=re.S)
        if whole[:LONGEST_SHOWN] in outside:
            fail('many keys', 'the long name is shown whole outside <details> and <title>')
        if text.count('<details class="name"><summary>' + 'L' * 57 + '...</summary>' + whole + '</details>') != 2:
            fail('many keys', 'the tables do not hold the long name, shortened, in a <details>')

    # No traffic in the range: each chart says so and draws nothing.
    page = run([export, '--format=html', '--since=2030-01-01', '--until=2030-01-07', week])
    tree = check_page('no traffic', page)
    if tree is not None:
        for caption, (notes, svgs, _) in figures(tree).items():
            if caption not in OVER_TIME:
                continue
            if svgs or 'No traffic in any day of the chart.' not in notes:
                fail('no traffic', '%s: %d charts, notes %r' % (caption, len(svgs), notes))


def main():
    samples, export, fixtures, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)

    # Hand-made traffic.
    sample_folder = os.path.join(work, 'samples')
    os.makedirs(sample_folder, exist_ok=True)
    run([samples, sample_folder])
    for page in sorted(os.listdir(sample_folder)):
        with open(os.path.join(sample_folder, page), 'rb') as f:
            tree = check_page(page, f.read())
        if tree is None:
            continue
        if page == 'hostile.html':
            text = page_text(tree)
            for name in ['<script>alert(1)</script>', '"quoted" & \'single\'', 'NUL\\x00BYTE', 'HIGH\\xFF\\xFE',
                         '</svg></title><b>', '<script>x</script>.log', 'a\\x00\\xFF"&.log', '<i>log\\xFF']:
                if name not in text:
                    fail(page, 'the text does not show %r' % name)
            escapes = {e.text for e in tree.iter() if e.tag == 'span' and e.get('class') == 'x'}
            if escapes != {'\\x00', '\\xFF\\xFE', '\\x00\\xFF', '\\xFF'}:
                fail(page, 'the marked escapes are %r' % escapes)

    # The fixtures through the program, against its JSON export.
    logs = [os.path.join(fixtures, log) for log in ('week.log.1', 'week.log', 'traffic.log')]
    for name, given in (('fixtures', logs), ('html-week', [os.path.join(fixtures, 'html-week.log')])):
        page = run([export, '--format=html'] + given)
        if page != run([export, '--format=html'] + given):
            fail(name, 'two runs wrote different pages')
        document = json.loads(run([export, '--format=json'] + given))
        if check_page(name, page) is not None:
            tables = compare_with_json(name, page, document)
            compare_changes(name, tables, json.loads(run([export, '--format=json', '--by=day'] + given)))

    # Hostile names, addresses and a hostile path, through the program.
    hostile_names = [b'<SCRIPT>ALERT(1)</SCRIPT>', b'"Q" & \'S\'', b'NUL\x00BYTE', b'HIGH\xff', b'&AMP;',
                     b'RU.\xd0\x9f<\xd0\xa0>', b'BIDI\xe2\x80\xaeX\xc2\x85', b'\x90\x93.\x8a\xff']
    hostile_addresses = [b'2:5020/1<9', b'2:5020/1"9', b'2:5020/1&9', b'2:5020/1\xff9']
    lines = []
    for day in (20, 21):
        for i, area in enumerate(hostile_names):
            lines.append(b'2026-12-%d 10:00:%02d %s: toss - %d msgs (%d bytes)' % (day, i, area, i + 1, 1000 * day))
        for i, address in enumerate(hostile_addresses):
            lines.append(b'2026-12-%d 10:01:%02d [01] Sent to %s - %d bytes' % (day, i, address, 500 + i))
    path = os.path.join(os.fsencode(work), b'<script>&"\xff.log')
    with open(path, 'wb') as f:
        f.write(b'\n'.join(lines) + b'\n')
    page = run([export, '--format=html', '--by=log', path, path])
    document = json.loads(run([export, '--format=json', path, path]))
    tree = check_page('hostile log', page)
    if tree is not None:
        compare_with_json('hostile log', page, document)
        text = page_text(tree)
        for raw in hostile_names + hostile_addresses + [path]:
            if shown(raw) not in text:
                fail('hostile log', 'the text does not show %r' % shown(raw))
    # With --charset, the names that are not UTF-8 are decoded from it.
    tree = check_page('hostile log in CP866', run([export, '--format=html', '--charset=CP866', path]))
    if tree is not None:
        text = page_text(tree)
        for raw in hostile_names:
            if shown(raw, charset='cp866') not in text:
                fail('hostile log in CP866', 'the text does not show %r' % shown(raw, charset='cp866'))

    # From the history database, whose path is hostile too: no lines and
    # recorded lines, the same tables and changes as its JSON export.
    database = os.path.join(os.fsencode(work), b'<b>&"\xff.db')
    if os.path.exists(database):
        os.remove(database)
    week = os.path.join(fixtures, 'html-week.log')
    page = run([export, b'--db=' + database, '--format=html', week])
    tree = check_page('history', page)
    if tree is not None:
        tables = compare_with_json('history', page, json.loads(run([export, b'--db=' + database, '--format=json'])),
                                   counts=False)
        compare_changes('history', tables,
                        json.loads(run([export, b'--db=' + database, '--format=json', '--by=day'])))
        if shown(database) not in page_text(tree):
            fail('history', 'the text does not show the database %r' % shown(database))
        # Given again, the log adds nothing, and the page lists no log added.
        if run([export, b'--db=' + database, '--format=html', week]) != run([export, b'--db=' + database,
                                                                             '--format=html']):
            fail('history', 'the log given again is listed as added')

    # The nodelist and the echo list beside the traffic, and a nodelist
    # whose names are hostile.
    lists = os.path.join(fixtures, 'lists')
    given = ['--nodelist=' + os.path.join(lists, 'NODELIST.358'), '--echolist=' + os.path.join(lists, 'BACKBONE.NA'),
             os.path.join(lists, 'lists.log')]
    page = run([export, '--format=html'] + given)
    document = json.loads(run([export, '--format=json'] + given))
    if check_page('lists', page) is not None:
        tables = compare_with_json('lists', page, document)
        compare_lists('lists', tables, document, json.loads(run([export, '--format=json', '--by=day'] + given)))
    hostile_list = os.path.join(work, 'NODELIST.001')
    with open(hostile_list, 'wb') as f:
        f.write(b'Zone,2,Z,Z,Z,-Unpublished-,300\r\nHost,5020,N,N,N,-Unpublished-,300\r\n'
                b',52,<script>alert(1)</script>,&amp;,"Q"_\x1b[2J\xff,-Unpublished-,300\r\n'
                b'Down,53,</td></tr><b>,x,<i>,-Unpublished-,300\r\n\x1a')
    hostile_log = os.path.join(work, 'hostile-lists.log')
    with open(hostile_log, 'wb') as f:
        f.write(b'2026-12-20 10:00:00 [01] Sent to 2:5020/52 - 10 bytes\n'
                b'2026-12-20 10:00:01 [01] Sent to 2:5020/53 - 10 bytes\n')
    page = run([export, '--format=html', '--nodelist=' + hostile_list, hostile_log])
    tree = check_page('hostile lists', page)
    if tree is not None:
        text = page_text(tree)
        for raw in (b'<script>alert(1)</script>', b'"Q" \x1b[2J\xff', b'</td></tr><b>', b'<i>'):
            if shown(raw) not in text:
                fail('hostile lists', 'the text does not show %r' % shown(raw))

    check_spans_and_looks(export, fixtures, work)
    check_hours(export, fixtures)

    for failure in failures:
        print(failure)
    print('%d failed' % len(failures) if failures else 'the pages are valid and hold the JSON export\'s numbers')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
