"""The README shows mirstat-export's and mirstat-check's real output: every
```console block that starts with "$ mirstat-export ..." (or "$ mirstat-check
...") holds exactly what that command prints, run from the source tree.

Usage: readme_export.py README MIRSTAT_EXPORT MIRSTAT_CHECK
"""
import os
import re
import shlex
import subprocess
import sys

readme_path, program, check = sys.argv[1], sys.argv[2], sys.argv[3]
readme = open(readme_path, encoding='utf-8').read()
examples = re.findall(r'```console\n\$ mirstat-export ([^\n]*)\n(.*?)```', readme, re.S)
if not any('json' in arguments for arguments, _ in examples) or len(examples) < 2:
    sys.exit('README.md shows no CSV and JSON examples of mirstat-export')
for arguments, shown in examples:
    run = subprocess.run([program] + shlex.split(arguments), cwd=os.path.dirname(os.path.abspath(readme_path)),
                         stdout=subprocess.PIPE, check=True)
    if run.stdout.decode('utf-8') != shown:
        sys.exit('README.md does not show the real output of: mirstat-export ' + arguments)

checks = re.findall(r'```console\n\$ mirstat-check ([^\n]*)\n(.*?)```', readme, re.S)
if not checks:
    sys.exit('README.md shows no example of mirstat-check')
for arguments, shown in checks:
    # A plugin's state is its exit status: any of 0 to 3 is a run.
    run = subprocess.run([check] + shlex.split(arguments), cwd=os.path.dirname(os.path.abspath(readme_path)),
                         stdout=subprocess.PIPE)
    if run.returncode not in (0, 1, 2, 3) or run.stdout.decode('utf-8') != shown:
        sys.exit('README.md does not show the real output of: mirstat-check ' + arguments)
