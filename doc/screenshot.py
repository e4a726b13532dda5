#!/usr/bin/python3
"""Makes doc/page.png, the README's picture of mirstat-export's page: the
page of the week-long fixture tests/e2e/fixtures/html-week.log, rendered by
Debian's chromium-headless-shell 1280 pixels wide, down to the charts.

Usage, from the source tree after a build:
    doc/screenshot.py [MIRSTAT_EXPORT]      (build/mirstat-export by default)
"""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'scripts'))
import html_browser  # noqa: E402  (the browser's command line, shared with the test)

WIDTH, HEIGHT = 1280, 1240


def main():
    root = os.path.dirname(here)
    export = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, 'build', 'mirstat-export')
    fixture = 'tests/e2e/fixtures/html-week.log'  # as the page's heading shows it
    binary = html_browser.browser()
    if binary is None:
        sys.exit('screenshot.py: no chromium-headless-shell (apt-get install chromium-headless-shell)')
    with tempfile.TemporaryDirectory(prefix='mirstat-screenshot-') as work:
        page = os.path.join(work, 'week.html')
        with open(page, 'wb') as f:
            f.write(subprocess.run([export, '--format=html', fixture], stdout=subprocess.PIPE, check=True,
                                  cwd=root).stdout)
        profile = os.path.join(work, 'profile')
        image = os.path.join(here, 'page.png')
        subprocess.run(html_browser.browser_command(binary, profile, WIDTH, HEIGHT, page, image), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print('wrote', image)


if __name__ == '__main__':
    main()
