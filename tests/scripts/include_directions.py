"""Every include of a module's header under src/ ("scan/scan.h") is one
that the layout table of CONTRIBUTING.md allows: from its own folder, or
from a folder named in its row's last column.

Usage: include_directions.py SOURCE_DIR
"""
import os
import re
import sys

source = sys.argv[1]
contributing = open(os.path.join(source, 'CONTRIBUTING.md'), encoding='utf-8').read()
allowed = {}
for folder, uses in re.findall(r'^\| `src/([a-z_]+)` \|.*\| *([a-z_, ]*?) *\|$', contributing, re.M):
    allowed[folder] = {use.strip() for use in uses.split(',') if use.strip()}
if len(allowed) < 2:
    sys.exit("CONTRIBUTING.md has no layout table of src/'s folders")

faults = []
src = os.path.join(source, 'src')
for folder in sorted(os.listdir(src)):
    path = os.path.join(src, folder)
    if not os.path.isdir(path):
        continue
    if folder not in allowed:
        faults.append('src/%s: a folder that the layout table does not list' % folder)
        continue
    for name in sorted(os.listdir(path)):
        if not name.endswith(('.h', '.cpp', '.h.in')):
            continue
        for number, line in enumerate(open(os.path.join(path, name), encoding='utf-8'), 1):
            match = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
            if match and match.group(1) != folder and match.group(1) not in allowed[folder]:
                faults.append('src/%s/%s:%d: includes from %s, which %s may not use' %
                              (folder, name, number, match.group(1), folder))
if faults:
    sys.exit('\n'.join(faults))
for folder in allowed:
    if not os.path.isdir(os.path.join(src, folder)):
        sys.exit('CONTRIBUTING.md lists src/%s, which is not there' % folder)
