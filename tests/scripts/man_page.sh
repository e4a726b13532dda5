#!/bin/sh
# A man page renders without a single warning.
# Usage: man_page.sh GROFF PAGE
warnings=$("$1" -man -Tutf8 -ww -z "$2" 2>&1) && [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
