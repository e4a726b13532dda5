#!/usr/bin/env python3
"""Writes synthetic Mirel Tosser logs for mirstat's benchmarks and examples.

Each line is a 20-byte leading field (date and time) and a body; task and
session lines carry a "[nn] " tag. A realistic log comes in three mixes, so
that no speed-up is tuned to one shape of log.

Mix 1, a busy hub: mailer sessions and tosser runs, 72 bytes a line on
average, about a third of them toss lines:

  2026-12-22 06:00:03 [01] Sent to 2:5020/1234.0 - 14526 bytes, 2.1 s
  2026-12-22 06:00:04 [01] [Inbound] (20480 bytes from 2:5020/1234.0)
  2026-12-22 06:00:05 RU.FIDOTECH: toss - 12 msgs (34567 bytes)
  2026-12-22 06:00:06 RU.FIDOTECH: sent - 12 msgs (34567 bytes)

Mix 2, a tosser that unpacks many small bundles in parallel tasks: shorter
lines (68 bytes on average), about 40 % toss lines, half of all lines
tagged, and chatter of other shapes, most of it naming an address, with and
without a point part:

  2026-12-22 06:00:03 [07] Unpacked bundle 0000ffe1.mo3 from 2:5020/52, 2 pkts
  2026-12-22 06:00:03 [07] N5020.SYSOP: toss - 3 msgs (2400 bytes)
  2026-12-22 06:00:03 [07] Dupe in SU.FLAME from 2:5020/52, msgid 1:1/1.3 5f3a2b1c
  2026-12-22 06:00:04 Created 3a4b5c6d.pkt for 2:5020/1234, 5 msgs
  2026-12-22 06:00:04 [21] Sent to 2:5020/52 - 14526 bytes, 8812 cps

Mix 3, a tosser and mailer whose tasks write into one log at once: lines in
random order rather than in sessions, 68 bytes on average, half of them
tagged; 40 % toss lines (a few of them NETMAIL or areas in lower case),
10 % each of echo-sent, node-sent and node-received lines (some naming a
bundle), and 30 % lines that record nothing but look close to those that
do, some without a leading field:

  2026-12-22 06:00:03 [07] Processing packet 286622F8.PKT from 2:5053/7386.21 (198544 bytes)
  2026-12-22 06:00:03 Packet 811BAAA7.PKT: 290 msgs, 435000 bytes, 3 dupes
  2026-12-22 06:00:04 [12] Sent to 2:5020/52 (bundle 1A2B3C4D.SU0) - 14526 bytes in 3 s
  2026-12-22 06:00:04 [Inbound] got bundle (20480 bytes from 2:5020/52, 1A2B3C4D.MO1)
  2026-12-22 06:00:05 Purging PVT.PHOTO: 183 msgs deleted
  ----------------------------------------

The distinct and spread kinds hold one traffic line per key: the first
names each area and node once, the second goes over all of them again and
again in a new order, so that every large part of the log meets most keys.

The same seed gives the same bytes, however many processes make them.
"""
import argparse
import random
import sys

REGIONS = ["RU", "SU", "FIDO", "R50", "N5020", "XSU", "PVT", "ZONE2", "UA", "BY", "EST", "LV"]
TOPICS = ["FIDOTECH", "SYSOP", "GENERAL", "HUMOR", "ENGLISH", "TALKS", "NEWS", "LINUX", "DOS", "OS2",
          "HAM.RADIO", "COOKING", "BOOKS", "MUSIC", "MOVIES", "SCIENCE", "HISTORY", "TRAVEL", "CHESS", "CARS"]


def area_names(count, rng):
    names = set()
    while len(names) < count:
        names.add("%s.%s%s" % (rng.choice(REGIONS), rng.choice(TOPICS),
                               "" if len(names) < 200 else ".%d" % rng.randrange(100000)))
    names = sorted(names)
    rng.shuffle(names)
    return names


def node_addresses(count, rng):
    nodes = set()
    while len(nodes) < count:
        zone = rng.choice([1, 2, 2, 2, 3, 4])
        net = rng.randrange(1, 6000)
        node = rng.randrange(1, 10000)
        # Mailers write the point as ".0", leave it out, or name a real one.
        point = rng.choice(["", ".0", ".0", ".%d" % rng.randrange(1, 100)])
        nodes.add("%d:%d/%d%s" % (zone, net, node, point))
    nodes = sorted(nodes)
    rng.shuffle(nodes)
    return nodes


class Clock:
    def __init__(self):
        self.seconds = 6 * 3600

    def stamp(self):
        self.seconds += 1
        s = self.seconds % 86400
        return "2026-12-22 %02d:%02d:%02d " % (s // 3600, s // 60 % 60, s % 60)


def realistic_lines(rng, areas, nodes):
    """Yields the lines of mailer sessions and tosser runs, without end."""
    clock = Clock()
    # A few areas carry most of the mail, as on any hub.
    weights = [1.0 / (i + 1) for i in range(len(areas))]
    lower = ["ru.local", "pvt.talks", "Fido.Chat"]
    session = 0
    while True:
        stamp = clock.stamp()
        node = rng.choice(nodes)
        session = session % 99 + 1
        tag = "[%02d] " % session
        yield stamp + tag + "Session with %s (binkp) started" % node
        for _ in range(rng.randrange(1, 4)):
            size = rng.randrange(200, 2000000)
            yield stamp + tag + "Sent to %s - %d bytes, %.1f s, %d cps" % (
                node, size, size / 50000.0, rng.randrange(1000, 90000))
        packet = "%08x.pkt" % rng.getrandbits(32)
        size = rng.randrange(500, 3000000)
        yield stamp + tag + "[Inbound] (%d bytes from %s) %s" % (size, node, packet)
        if rng.random() < 0.3:
            yield stamp + "Sent to %s - %d bytes" % (node, rng.randrange(100, 50000))
        if rng.random() < 0.2:
            yield stamp + "[Inbound] (%d bytes from %s)" % (rng.randrange(100, 50000), node)
        yield stamp + tag + "Session with %s ended, %d s" % (node, rng.randrange(1, 600))
        stamp = clock.stamp()
        yield stamp + "Tossing %s from %s: %d msgs" % (packet, node, rng.randrange(1, 400))
        for area in rng.choices(areas, weights, k=rng.randrange(2, 9)):
            msgs = rng.randrange(1, 60)
            yield stamp + "%s: toss - %d msgs (%d bytes)" % (area, msgs, msgs * rng.randrange(300, 9000))
            if rng.random() < 0.5:
                yield stamp + "%s: sent - %d msgs (%d bytes) to %s" % (
                    area, msgs, msgs * 2000, rng.choice(nodes))
        if rng.random() < 0.1:
            msgs = rng.randrange(1, 5)
            yield stamp + "NETMAIL: toss - %d msgs (%d bytes)" % (msgs, msgs * 700)
        if rng.random() < 0.05:
            yield stamp + "%s: toss - 1 msgs (900 bytes)" % rng.choice(lower)
        if rng.random() < 0.1:
            yield stamp + "Purged %d msgs from %s" % (rng.randrange(1, 900), rng.choice(areas))
        if rng.random() < 0.03:
            yield stamp + "Error: cannot lock outbound for %s" % rng.choice(nodes)
        if rng.random() < 0.02:
            yield stamp + "Bad packet %08x.pkt moved to bad: wrong password" % rng.getrandbits(32)


SHORT_REGIONS = ["RU", "SU", "N5020", "R50", "UA", "BY", "FIDO", "PVT", "MO", "SPB"]
SHORT_TOPICS = ["SYSOP", "FLAME", "HUMOR", "TALK", "NEWS", "LINUX", "DOS", "GAMES", "ANEK", "AUTO", "HAM",
                "BBS", "CHAT", "SALE", "PC", "NET", "MAIL", "FILE", "JOBS", "TEST"]
BUNDLE_DAYS = ["mo", "tu", "we", "th", "fr", "sa", "su"]


def short_area_names(count, rng):
    """Short names, as the echoes of a region's own net are often called."""
    names = set()
    while len(names) < count:
        names.add("%s.%s%s" % (rng.choice(SHORT_REGIONS), rng.choice(SHORT_TOPICS),
                               "" if len(names) < 150 else "%d" % rng.randrange(1000)))
    names = sorted(names)
    rng.shuffle(names)
    return names


def mixed_addresses(count, rng):
    """Node numbers of one to four digits; most addresses without a point part."""
    nodes = set()
    while len(nodes) < count:
        zone = rng.choice([1, 2, 2, 2, 2, 3])
        net = rng.choice([rng.randrange(1, 100), rng.randrange(100, 6000)])
        # Hubs and coordinators have short node numbers.
        node = rng.choice([rng.randrange(0, 100), rng.randrange(100, 10000)])
        point = rng.choice(["", "", ".0", ".%d" % rng.randrange(1, 100)])
        nodes.add("%d:%d/%d%s" % (zone, net, node, point))
    nodes = sorted(nodes)
    rng.shuffle(nodes)
    return nodes


def tosser_lines(rng, areas, nodes):
    """Yields the lines of a tosser's tasks, each unpacking one bundle, without end."""
    clock = Clock()
    weights = [1.0 / (i + 1) ** 0.8 for i in range(len(areas))]
    task = 0
    while True:
        stamp = clock.stamp()
        node = rng.choice(nodes)
        # Most bundles are unpacked by a task of their own, the rest by the main loop.
        if rng.random() < 0.55:
            task = task % 16 + 1
            tag = "[%02d] " % task
        else:
            tag = ""
        yield stamp + tag + "Unpacked bundle %08x.%s%d from %s, %d pkts" % (
            rng.getrandbits(32), rng.choice(BUNDLE_DAYS), rng.randrange(10), node, rng.randrange(1, 9))
        for area in rng.choices(areas, weights, k=rng.randrange(1, 5)):
            msgs = rng.randrange(1, 20)
            yield stamp + tag + "%s: toss - %d msgs (%d bytes)" % (area, msgs, msgs * rng.randrange(200, 9000))
            if rng.random() < 0.1:
                yield stamp + tag + "Dupe in %s from %s, msgid %s %08x" % (
                    area, node, rng.choice(nodes), rng.getrandbits(32))
        if rng.random() < 0.05:
            yield stamp + tag + "NETMAIL: toss - 1 msgs (600 bytes)"
        if rng.random() < 0.04:
            yield stamp + tag + "su.local: toss - 2 msgs (900 bytes)"
        if rng.random() < 0.03:
            yield stamp + tag + "Bad packet %08x.pkt from %s: bad password" % (rng.getrandbits(32), node)
        stamp = clock.stamp()
        for _ in range(rng.randrange(0, 3)):
            downlink = rng.choice(nodes)
            yield stamp + "Created %08x.pkt for %s, %d msgs" % (rng.getrandbits(32), downlink,
                                                                  rng.randrange(1, 30))
            if rng.random() < 0.3:
                yield stamp + "%s: sent - %d msgs to %s" % (rng.choice(areas), rng.randrange(1, 9), downlink)
        # The mailer's sessions write into the same log with tags of their own.
        session = "[%02d] " % rng.randrange(20, 40)
        if rng.random() < 0.6:
            size = rng.randrange(100, 200000)
            yield stamp + session + "Sent to %s - %d bytes, %d cps" % (rng.choice(nodes), size,
                                                                      rng.randrange(1000, 90000))
        if rng.random() < 0.4:
            yield stamp + session + "[Inbound] (%d bytes from %s) %08x.%s%d" % (
                rng.randrange(100, 200000), node, rng.getrandbits(32), rng.choice(BUNDLE_DAYS), rng.randrange(10))
        if rng.random() < 0.15:
            yield stamp + "Purged %d msgs in %s, %d left" % (rng.randrange(1, 500), rng.choice(areas),
                                                            rng.randrange(100, 5000))


def mixed_lines(rng, areas, nodes):
    """Yields mix 3's lines, each of a kind drawn by itself, without end."""
    return (line for _, line in mixed_drawn(rng, areas, nodes))


def mixed_drawn(rng, areas, nodes):
    """Yields mix 3's lines, each with the kind that the scanner tells it by
    (MIX3_KINDS), without end."""
    clock = Clock()
    weights = [1.0 / (i + 1) ** 0.9 for i in range(len(areas))]
    lower = ["ru.local", "pvt.talks", "Fido.Chat", "su.flame"]
    kinds, shares = zip(*MIX3_SHARES)
    # Draws in batches: one call to choices for many lines is far cheaper.
    while True:
        picked_kinds = rng.choices(kinds, shares, k=4096)
        picked_areas = rng.choices(areas, weights, k=4096)
        for kind, area in zip(picked_kinds, picked_areas):
            if kind == "separator":
                yield "other", "-" * 40
                continue
            stamp = clock.stamp()
            if kind == "stamp only":
                yield "other", stamp
                continue
            tag = "[%02d] " % rng.randrange(1, 40) if rng.random() < 0.5 else ""
            node = rng.choice(nodes)
            if kind == "toss":
                msgs = rng.randrange(1, 40)
                body = "%s: toss - %d msgs (%d bytes)" % (area, msgs, msgs * rng.randrange(300, 6000))
            elif kind == "toss, not recorded":
                name = "NETMAIL" if rng.random() < 0.5 else rng.choice(lower)
                body = "%s: toss - %d msgs (%d bytes)" % (name, rng.randrange(1, 5), rng.randrange(500, 9000))
            elif kind == "echo sent":
                msgs = rng.randrange(1, 40)
                body = "%s: sent - %d msgs (%d bytes)" % (area, msgs, msgs * rng.randrange(300, 6000))
            elif kind == "node sent":
                if rng.random() < 0.4:
                    body = "Sent to %s (bundle %08X.%s%d) - %d bytes in %d s" % (
                        node, rng.getrandbits(32), rng.choice(BUNDLE_DAYS).upper(), rng.randrange(10),
                        rng.randrange(100, 900000), rng.randrange(1, 60))
                else:
                    body = "Sent to %s - %d bytes, %d cps" % (node, rng.randrange(100, 900000),
                                                              rng.randrange(1000, 90000))
            elif kind == "node received":
                if rng.random() < 0.4:
                    body = "[Inbound] got bundle (%d bytes from %s, %08X.%s%d)" % (
                        rng.randrange(100, 900000), node, rng.getrandbits(32), rng.choice(BUNDLE_DAYS).upper(),
                        rng.randrange(10))
                else:
                    body = "[Inbound] (%d bytes from %s)" % (rng.randrange(100, 900000), node)
            elif kind == "processing":
                body = "Processing packet %08X.PKT from %s (%d bytes)" % (rng.getrandbits(32), node,
                                                                         rng.randrange(500, 900000))
            elif kind == "packet":
                msgs = rng.randrange(1, 400)
                body = "Packet %08X.PKT: %d msgs, %d bytes, %d dupes" % (rng.getrandbits(32), msgs,
                                                                         msgs * 1500, rng.randrange(0, 9))
            elif kind == "session":
                body = "Session with %s ended, %d files, %d s" % (node, rng.randrange(0, 20), rng.randrange(1, 600))
            elif kind == "created":
                body = "Created %08X.PKT for %s" % (rng.getrandbits(32), node)
            elif kind == "purging":
                body = "Purging %s: %d msgs deleted" % (area, rng.randrange(1, 900))
            elif kind == "insecure":
                body = "Insecure packet from %s (no password)" % node
            elif kind == "dupe":
                body = "Dupe in %s: msgid %s %08x" % (area, rng.choice(nodes), rng.getrandbits(32))
            elif kind == "unpacking":
                body = "Unpacking %08X.%s%d from %s" % (rng.getrandbits(32), rng.choice(BUNDLE_DAYS).upper(),
                                                        rng.randrange(10), node)
            elif kind == "poll":
                body = "Poll %s" % node
            elif kind == "scanning":
                body = "Scanning %s" % rng.choice(["outbound", "inbound", "netmail", "echomail areas"])
            else:
                body = "Done"
            yield MIX3_KINDS.get(kind, "other"), stamp + tag + body


# Mix 3's kinds of line and their shares in percent.
MIX3_SHARES = [
    ("toss", 35), ("toss, not recorded", 5), ("echo sent", 10), ("node sent", 10), ("node received", 10),
    ("processing", 5), ("packet", 4), ("session", 2), ("created", 3), ("purging", 2), ("insecure", 1.5),
    ("dupe", 3), ("unpacking", 2.5), ("poll", 2), ("scanning", 1.5), ("done", 1.5), ("stamp only", 1),
    ("separator", 1),
]

# The scanner's kinds of mix 3's lines (the rest are "other"), and a cycle
# of 20 slots that deals them in their shares, spread as evenly as a
# weighted round robin spreads them: 8 toss, 6 other, 2 of each of the rest.
MIX3_KINDS = {"toss": "toss", "toss, not recorded": "toss", "echo sent": "echo sent", "node sent": "node sent",
              "node received": "node received"}
ORDER_KINDS = ["toss", "echo sent", "node sent", "node received", "other"]


def kind_cycle(slots=20):
    shares = {}
    for kind, share in MIX3_SHARES:
        key = MIX3_KINDS.get(kind, "other")
        shares[key] = shares.get(key, 0) + share
    weights = {kind: round(shares[kind] * slots / 100) for kind in ORDER_KINDS}
    assert sum(weights.values()) == slots
    credit = dict.fromkeys(ORDER_KINDS, 0)
    cycle = []
    for _ in range(slots):
        for kind in ORDER_KINDS:
            credit[kind] += weights[kind]
        chosen = max(ORDER_KINDS, key=lambda k: credit[k])
        credit[chosen] -= slots
        cycle.append(chosen)
    return cycle


def distinct_lines(rng, areas, nodes):
    """One traffic line per area and per node, in random order."""
    clock = Clock()
    lines = ["%s: toss - %d msgs (%d bytes)" % (a, rng.randrange(1, 50), rng.randrange(100, 99999)) for a in areas]
    half = len(nodes) // 2
    lines += ["Sent to %s - %d bytes" % (n, rng.randrange(100, 99999)) for n in nodes[:half]]
    lines += ["[Inbound] (%d bytes from %s)" % (rng.randrange(100, 99999), n) for n in nodes[half:]]
    rng.shuffle(lines)
    for line in lines:
        yield clock.stamp() + line


def spread_lines(rng, areas, nodes):
    """Every area and node once in each round, in a new order every round, without end."""
    clock = Clock()
    keys = [(True, a) for a in areas] + [(False, n) for n in nodes]
    while True:
        rng.shuffle(keys)
        for is_area, key in keys:
            if is_area:
                line = "%s: toss - %d msgs (%d bytes)" % (key, rng.randrange(1, 50), rng.randrange(100, 99999))
            elif rng.random() < 0.5:
                line = "Sent to %s - %d bytes" % (key, rng.randrange(100, 99999))
            else:
                line = "[Inbound] (%d bytes from %s)" % (rng.randrange(100, 99999), key)
            yield clock.stamp() + line


CHUNK_BYTES = 32 << 20  # an endless kind of log is made in pieces of this size, in parallel

# The kinds whose lines never run out, and so can be cut to any size.
ENDLESS = {"realistic": {1: realistic_lines, 2: tosser_lines, 3: mixed_lines},
           "spread": {1: spread_lines, 2: spread_lines, 3: spread_lines}}


CLOCK_DATE = "2026-12-22"


class Days:
    """--days N: the lines' dates spread over N days that end on the clock's
    date. A line's day is where the line starts in the whole log, so that
    pieces made apart agree and the same seed gives the same bytes."""

    def __init__(self, days, total):
        import datetime
        last = datetime.date(2026, 12, 22)
        self.names = [(last - datetime.timedelta(days=days - 1 - k)).isoformat() for k in range(days)]
        self.total = total

    def restamp(self, line, offset):
        if not line.startswith(CLOCK_DATE):
            return line
        return self.names[min(offset * len(self.names) // self.total, len(self.names) - 1)] + line[len(CLOCK_DATE):]


def write_lines(path, lines, end, size=None, count=None, days=None, base=0):
    """Writes lines until `size` bytes or `count` lines; returns the bytes
    written. With `days`, each line's date is its day's, the log's first
    byte being `base` bytes into the whole log."""
    written = 0
    chunk = []
    with open(path, "wb") as out:
        for n, line in enumerate(lines, 1):
            if days is not None:
                line = days.restamp(line, base + written)
            chunk.append(line)
            written += len(line) + len(end)
            if (size is not None and written >= size) or (count is not None and n >= count):
                break
            if len(chunk) >= 10000:
                out.write((end.join(chunk) + end).encode("latin-1"))
                chunk = []
        if chunk:
            out.write((end.join(chunk) + end).encode("latin-1"))
    return written


def write_piece(job):
    """One piece of a large log, with a generator of its own."""
    path, kind, mix, seed, piece, areas, nodes, end, size, days, order = job
    rng = random.Random(seed * 1000003 + piece)
    if order != "drawn":
        return write_kinds(path, mixed_drawn(rng, areas, nodes), end, size)
    return write_lines(path, ENDLESS[kind][mix](rng, areas, nodes), end, size=size, days=days,
                       base=piece * CHUNK_BYTES)


def kind_path(path, kind):
    return "%s.%s" % (path, kind.replace(" ", "-"))


def write_kinds(path, drawn, end, size):
    """Writes the lines that write_lines would write for `size` bytes, each
    kind's into a file of its own (kind_path), in their order."""
    written = 0
    outs = {kind: open(kind_path(path, kind), "wb") for kind in ORDER_KINDS}
    try:
        for kind, line in drawn:
            outs[kind].write((line + end).encode("latin-1"))
            written += len(line) + len(end)
            if written >= size:
                break
    finally:
        for out in outs.values():
            out.close()
    return written


def deal_kinds(output, pieces, order):
    """Joins the pieces' kind files into one log: grouped, each kind's lines
    together; cyclic, dealt by kind_cycle until each kind runs out (the last
    few lines of the kinds left over then follow the cycle without it)."""
    import os
    import shutil
    with open(output, "wb") as out:
        if order == "grouped":
            for kind in ORDER_KINDS:
                for piece in pieces:
                    with open(kind_path(piece, kind), "rb") as part:
                        shutil.copyfileobj(part, out, 1 << 20)
        else:
            def lines_of(kind):
                for piece in pieces:
                    with open(kind_path(piece, kind), "rb") as part:
                        yield from part
            sources = {kind: lines_of(kind) for kind in ORDER_KINDS}
            cycle = kind_cycle()
            chunk = []
            while sources:
                for kind in cycle:
                    source = sources.get(kind)
                    if source is None:
                        continue
                    line = next(source, None)
                    if line is None:
                        del sources[kind]
                    else:
                        chunk.append(line)
                if len(chunk) >= 10000:
                    out.write(b"".join(chunk))
                    chunk = []
            out.write(b"".join(chunk))
    for piece in pieces:
        for kind in ORDER_KINDS:
            os.remove(kind_path(piece, kind))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("output")
    parser.add_argument("--kind", choices=["realistic", "distinct", "spread"], default="realistic")
    parser.add_argument("--mix", type=int, choices=[1, 2, 3], default=1, help="which realistic mix (1)")
    parser.add_argument("--size", type=int, help="stop once the log has this many bytes")
    parser.add_argument("--lines", type=int, help="stop after this many lines")
    parser.add_argument("--areas", type=int, help="distinct area names (3000, or 1500 in mix 2)")
    parser.add_argument("--nodes", type=int, help="distinct node addresses (2000, or 1000 in mixes 2 and 3)")
    parser.add_argument("--crlf", action="store_true", help="CR LF line ends")
    parser.add_argument("--days", type=int, default=1, help="spread the lines over this many days, "
                        "ending on %s (1: all on that day); needs --size" % CLOCK_DATE)
    parser.add_argument("--order", choices=["drawn", "cyclic", "grouped"], default="drawn",
                        help="mix 3 only: its lines as drawn (drawn), or the same lines dealt by kind in a fixed "
                        "cycle of 20 slots in their shares (cyclic) or grouped by kind (grouped); needs --size")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, help="processes that make a large log (all cores); "
                        "the bytes do not depend on it")
    args = parser.parse_args()

    tosser = args.kind == "realistic" and args.mix == 2
    rng = random.Random(args.seed)
    if tosser:
        areas = short_area_names(args.areas or 1500, rng)
        nodes = mixed_addresses(args.nodes or 1000, rng)
    elif args.kind == "realistic" and args.mix == 3:
        areas = area_names(args.areas or 3000, rng)
        nodes = mixed_addresses(args.nodes or 1000, rng)
    else:
        areas = area_names(args.areas or 3000, rng)
        nodes = node_addresses(args.nodes or 2000, rng)
    end = "\r\n" if args.crlf else "\n"
    if args.days < 1 or (args.days > 1 and args.size is None):
        parser.error("--days takes a count from 1 up, and more than 1 needs --size")
    days = Days(args.days, args.size) if args.days > 1 else None
    if args.order != "drawn" and (args.kind != "realistic" or args.mix != 3 or args.size is None or days):
        parser.error("--order cyclic or grouped is for --mix 3 with --size and one day")
    if args.kind == "distinct":
        write_lines(args.output, distinct_lines(rng, areas, nodes), end, size=args.size, count=args.lines,
                    days=days)
    elif args.size is not None and args.size > CHUNK_BYTES:
        # The pieces do not depend on how many processes make them, so the
        # same seed gives the same bytes on any machine.
        import multiprocessing
        import os
        import shutil
        pieces = (args.size + CHUNK_BYTES - 1) // CHUNK_BYTES
        jobs = [("%s.part%d" % (args.output, i), args.kind, args.mix, args.seed, i, areas, nodes, end,
                 min(CHUNK_BYTES, args.size - i * CHUNK_BYTES), days, args.order) for i in range(pieces)]
        with multiprocessing.Pool(args.jobs) as pool:
            pool.map(write_piece, jobs)
        if args.order != "drawn":
            deal_kinds(args.output, [job[0] for job in jobs], args.order)
            return 0
        with open(args.output, "wb") as out:
            for job in jobs:
                with open(job[0], "rb") as part:
                    shutil.copyfileobj(part, out, 1 << 20)
                os.remove(job[0])
    elif args.order != "drawn":
        piece = args.output + ".part0"
        write_kinds(piece, mixed_drawn(rng, areas, nodes), end, args.size)
        deal_kinds(args.output, [piece], args.order)
    else:
        lines = ENDLESS[args.kind][args.mix](rng, areas, nodes)
        write_lines(args.output, lines, end, size=args.size, count=args.lines, days=days)
    return 0


if __name__ == "__main__":
    sys.exit(main())
