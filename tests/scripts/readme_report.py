"""The README shows the example log's real report.

Usage: readme_report.py README PROGRAM EXAMPLE_LOG
"""
import subprocess
import sys

readme = open(sys.argv[1], encoding='utf-8').read()
shown = readme[readme.index('```\nMirel') + 4:]
shown = shown[:shown.index('```')]
run = subprocess.run([sys.argv[2], sys.argv[3]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
sys.exit(0 if run.stdout.decode('cp437') == shown else 'README.md does not show the real report')
