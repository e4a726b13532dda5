"""The EXAMPLES of a man page run as they stand and print what they show.

Usage: man_examples.py --log EXAMPLE_LOG --program PATH... [--utf8-rule] PAGE

PAGE is NAME.1 of the program NAME, which must be one of the programs given.

In the EXAMPLES section, each .EX block holds commands, each on a line that
starts with "$ ", and under a command, what it prints to standard output,
if the page shows that. Every command runs in bash with pipefail, in a
fresh folder where tosser.log is a copy of EXAMPLE_LOG and tosser.log.1.gz
to tosser.log.6.gz are the logs of the six days before it, compressed (a
week of rotated logs: EXAMPLE_LOG with the date that starts each line,
YYYY-MM-DD, moved back a day for each rotation), with the given programs
first on the PATH and `less` replaced by `cat`.
It must end with status 0 and, where the page shows output, print exactly
that. A command that needs a program which is not installed is skipped
with a message. In a build that draws its rules in UTF-8 (--utf8-rule)
the report needs no iconv from code page 437, so that step is left out.
"""
import argparse
import datetime
import difflib
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# The roff escapes that a page's examples may use, and what they print.
GLYPHS = {'-': '-', 'e': '\\', '\\': '\\', '&': '', '%': '', ' ': ' ', '~': ' ', '(aq': "'", '(ga': '`',
          '(dq': '"', '(lq': '\u201c', '(rq': '\u201d', '(ti': '~', '(ha': '^', '(rs': '\\'}
ESCAPE = re.compile(r'\\(\[[^\]]*\]|\*\[[^\]]*\]|\*\(..|\*.|\(..|f\[[^\]]*\]|f\(..|f.|.)')
# Shell words after which a command follows, and the shell's own commands,
# whose words are not programs.
BEFORE_COMMAND = {'!', '{', '}', 'do', 'done', 'if', 'then', 'else', 'elif', 'fi', 'while', 'until', 'esac', 'time'}
SHELL_COMMANDS = {'for', 'case', 'cd', 'echo', 'printf', 'test', '[', 'export', 'set', 'true', 'false', ':', 'read'}


class PageError(Exception):
    pass


def unescape(text, strings):
    def glyph(match):
        escape = match.group(1)
        if escape.startswith('f'):
            return ''  # a change of font prints nothing
        if escape.startswith('*'):
            name = escape[2:-1] if escape.startswith('*[') else escape[2:] if escape.startswith('*(') else escape[1:]
            if name not in strings:
                raise PageError('undefined string \\%s' % escape)
            return unescape(strings[name], strings)
        if escape.startswith('[u') and re.fullmatch(r'\[u[0-9A-F]{4,5}\]', escape):
            return chr(int(escape[2:-1], 16))
        key = '(' + escape[1:-1] if escape.startswith('[') and len(escape) == 4 else escape
        if key not in GLYPHS:
            raise PageError('the examples use the escape \\%s, which this test does not know' % escape)
        return GLYPHS[key]

    return ESCAPE.sub(glyph, text)


def examples(page):
    """The page's examples: a list of (command, shown output or None)."""
    lines = open(page, encoding='utf-8').read().split('\n')
    strings = {}
    for line in lines:
        definition = re.match(r'\.ds (\S+) ?(.*)$', line)
        if definition:
            strings[definition.group(1)] = definition.group(2)
    try:
        start = lines.index('.SH EXAMPLES') + 1
    except ValueError:
        raise PageError('the page has no EXAMPLES section')
    end = next((i for i in range(start, len(lines)) if lines[i].startswith('.SH ')), len(lines))
    found, block = [], None
    for line in lines[start:end]:
        if line == '.EX':
            block = []
        elif line == '.EE':
            found.extend(commands(block, strings))
            block = None
        elif block is not None and not line.startswith('.\\"'):
            if line.startswith('.') or line.startswith("'"):
                raise PageError('a request inside an example: %s' % line)
            block.append(unescape(line, strings))
    if not found:
        raise PageError('its EXAMPLES hold no command (a line starting with "$ " inside .EX and .EE)')
    return found


def commands(block, strings):
    found = []
    for line in block:
        if line.startswith('$ '):
            found.append([line[2:], []])
        elif not found:
            raise PageError('output without a command before it: %s' % line)
        elif found[-1][0].endswith('\\') and not found[-1][1]:
            found[-1][0] = found[-1][0][:-1] + line  # a command continued on the next line
        else:
            found[-1][1].append(line)
    return [(command, '\n'.join(shown) + '\n' if shown else None) for command, shown in found]


def programs_needed(command):
    """The programs that a command runs, as far as a simple look at its words tells."""
    lexer = shlex.shlex(command, posix=True, punctuation_chars=True)
    lexer.whitespace_split = True
    needed, at_start = [], True
    for token in lexer:
        if token and set(token) <= set('|&;()'):
            at_start = True
        elif token == '$':
            continue
        elif at_start:
            if token in BEFORE_COMMAND or re.match(r'[A-Za-z_][A-Za-z0-9_]*=', token):
                continue
            if token not in SHELL_COMMANDS:
                needed.append(token)
            at_start = False
    return needed


def days_before(log, days):
    """The log as it was written `days` days earlier: each line's leading
    YYYY-MM-DD moved back."""
    def earlier(match):
        day = datetime.date.fromisoformat(match.group(1).decode()) - datetime.timedelta(days=days)
        return day.isoformat().encode()
    return re.sub(rb'(?m)^(\d{4}-\d{2}-\d{2})(?= )', earlier, log)


def main():
    parser = argparse.ArgumentParser(description='Runs the EXAMPLES of a man page.')
    parser.add_argument('--log', required=True, help='the log that stands for tosser.log')
    parser.add_argument('--program', action='append', default=[], help='a program to put first on the PATH')
    parser.add_argument('--utf8-rule', action='store_true', help='the report draws its rules in UTF-8')
    parser.add_argument('page')
    args = parser.parse_args()
    own = os.path.basename(args.page).split('.')[0]
    if own not in (os.path.basename(program) for program in args.program):
        sys.exit('%s: the page of %s, but --program does not give %s' % (args.page, own, own))
    try:
        found = examples(args.page)
    except PageError as error:
        sys.exit('%s: %s' % (args.page, error))

    failures = 0
    with tempfile.TemporaryDirectory(prefix='man-examples-') as folder:
        bin_dir = os.path.join(folder, 'bin')
        os.mkdir(bin_dir)
        for program in args.program:
            os.symlink(os.path.abspath(program), os.path.join(bin_dir, os.path.basename(program)))
        work = os.path.join(folder, 'work')
        os.mkdir(work)
        log = open(args.log, 'rb').read()
        open(os.path.join(work, 'tosser.log'), 'wb').write(log)
        for age in range(1, 7):
            open(os.path.join(work, 'tosser.log.%d.gz' % age), 'wb').write(gzip.compress(days_before(log, age),
                                                                                          mtime=0))
        path = bin_dir + os.pathsep + os.environ.get('PATH', '')

        for command, shown in found:
            run = re.sub(r'(^|[|;&(]\s*)less\b', r'\1cat', command)
            if args.utf8_rule:
                run = re.sub(r'\s*\|\s*iconv -f CP437 -t UTF-8\b', '', run)
            missing = [p for p in programs_needed(run) if shutil.which(p, path=path) is None]
            if missing:
                print('skipped, %s is not installed: $ %s' % (' and '.join(missing), command))
                continue
            result = subprocess.run(['bash', '-o', 'pipefail', '-c', run], cwd=work, env=dict(os.environ, PATH=path),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            printed = result.stdout.decode('utf-8', errors='backslashreplace')
            if result.returncode != 0:
                print('FAILED, exit status %d: $ %s\n%s' % (result.returncode, command, result.stderr.decode(
                    'utf-8', errors='backslashreplace')))
                failures += 1
            elif shown is not None and printed != shown:
                print('FAILED, prints other than the page shows: $ %s' % command)
                sys.stdout.writelines(difflib.unified_diff(
                    shown.splitlines(True), printed.splitlines(True), 'the page', 'the output'))
                failures += 1
            else:
                print('ok%s: $ %s' % (', prints what the page shows' if shown is not None else '', command))
    if failures:
        sys.exit('%s: %d of its examples failed' % (args.page, failures))


if __name__ == '__main__':
    main()
