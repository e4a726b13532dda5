"""The README's list of what `cmake --install` puts under the prefix is
the whole of it.

Usage: readme_install.py README BUILD_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

readme_path, build, work = sys.argv[1:4]
prefix = os.path.join(os.path.abspath(work), 'prefix')
shutil.rmtree(prefix, ignore_errors=True)
subprocess.run(['cmake', '--install', build, '--prefix', prefix], stdout=subprocess.DEVNULL, check=True)
installed = set()
for root, folders, names in os.walk(prefix):
    installed.update(os.path.relpath(os.path.join(root, name), prefix) for name in names)

readme = open(readme_path, encoding='utf-8').read()
listed = re.search(r'This installs, under the prefix,.*?^```\n(.*?)^```$', readme, re.S | re.M)
if not listed:
    sys.exit('README.md lists nothing that cmake --install puts under the prefix')
listed = set(listed.group(1).split())
for path in sorted(installed - listed):
    print('installed, not in README.md: ' + path)
for path in sorted(listed - installed):
    print('in README.md, not installed: ' + path)
sys.exit(0 if listed == installed else 1)
