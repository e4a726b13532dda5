#!/usr/bin/env python3
"""Writes synthetic Mirel Tosser logs for mirstat's benchmarks and examples.

Each line is a 20-byte leading field (date and time) and a body; session
lines carry a "[nn] " tag. A realistic log is made of mailer sessions and
tosser runs as a busy hub writes them:

  2026-12-22 06:00:03 [01] Sent to 2:5020/1234.0 - 14526 bytes, 2.1 s
  2026-12-22 06:00:04 [01] [Inbound] (20480 bytes from 2:5020/1234.0)
  2026-12-22 06:00:05 RU.FIDOTECH: toss - 12 msgs (34567 bytes)
  2026-12-22 06:00:06 RU.FIDOTECH: sent - 12 msgs (34567 bytes)

The same seed gives the same bytes.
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


CHUNK_BYTES = 32 << 20  # a realistic log is made in pieces of this size, in parallel


def write_lines(path, lines, end, size=None, count=None):
    """Writes lines until `size` bytes or `count` lines; returns the bytes written."""
    written = 0
    chunk = []
    with open(path, "wb") as out:
        for n, line in enumerate(lines, 1):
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
    """One piece of a large realistic log, with a generator of its own."""
    path, seed, piece, areas, nodes, end, size = job
    rng = random.Random(seed * 1000003 + piece)
    return write_lines(path, realistic_lines(rng, areas, nodes), end, size=size)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("output")
    parser.add_argument("--kind", choices=["realistic", "distinct"], default="realistic")
    parser.add_argument("--size", type=int, help="stop once the log has this many bytes")
    parser.add_argument("--lines", type=int, help="stop after this many lines")
    parser.add_argument("--areas", type=int, default=3000)
    parser.add_argument("--nodes", type=int, default=2000)
    parser.add_argument("--crlf", action="store_true", help="CR LF line ends")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    areas = area_names(args.areas, rng)
    nodes = node_addresses(args.nodes, rng)
    end = "\r\n" if args.crlf else "\n"
    if args.kind == "distinct":
        write_lines(args.output, distinct_lines(rng, areas, nodes), end, size=args.size, count=args.lines)
    elif args.size is not None and args.size > CHUNK_BYTES:
        # The pieces do not depend on how many processes make them, so the
        # same seed gives the same bytes on any machine.
        import multiprocessing
        import os
        import shutil
        pieces = (args.size + CHUNK_BYTES - 1) // CHUNK_BYTES
        jobs = [("%s.part%d" % (args.output, i), args.seed, i, areas, nodes, end,
                 min(CHUNK_BYTES, args.size - i * CHUNK_BYTES)) for i in range(pieces)]
        with multiprocessing.Pool() as pool:
            pool.map(write_piece, jobs)
        with open(args.output, "wb") as out:
            for job in jobs:
                with open(job[0], "rb") as part:
                    shutil.copyfileobj(part, out, 1 << 20)
                os.remove(job[0])
    else:
        write_lines(args.output, realistic_lines(rng, areas, nodes), end, size=args.size, count=args.lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
