#!/bin/sh
# Runs the command given on the first CPU that this process may use.
first=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
exec taskset -c "$first" "$@"
