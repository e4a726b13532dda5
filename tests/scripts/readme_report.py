"""The README shows the example log's real report.

Usage: readme_report.py README PROGRAM EXAMPLE_LOG [--utf8-rule]

The README shows the rules as U+2500, what the byte 0xC4 of code page 437
is; a build that draws them in UTF-8 (--utf8-rule) prints them so.
"""
import subprocess
import sys

readme = open(sys.argv[1], encoding='utf-8').read()
shown = readme[readme.index('```\nMirel') + 4:]
shown = shown[:shown.index('```')]
run = subprocess.run([sys.argv[2], sys.argv[3]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
encoding = 'utf-8' if sys.argv[4:] == ['--utf8-rule'] else 'cp437'
sys.exit(0 if run.stdout.decode(encoding) == shown else 'README.md does not show the real report')
