#!/usr/bin/env bash
# Each manual page renders without a warning from groff (all warnings on) or from man, which
# reads it the way lintian does, and shows the sections a reader of a command's page expects,
# in their usual order.
# Usage: check_render.sh PAGE...
set -u
status=0
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about $page:"; echo "$warnings"; status=1
  fi
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: man warns about $page:"; echo "$warnings"; status=1
  fi
  text=$(MANWIDTH=80 man -l "$page" 2>&1)
  headings=$(grep -E '^[A-Z][A-Z ]+$' <<<"$text")
  last=0
  previous=
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    at=$(grep -nx "$heading" <<<"$headings" | head -1 | cut -d: -f1)
    if [ -z "$at" ]; then
      echo "FAIL: $page shows no $heading section"; status=1
    elif [ "$at" -lt "$last" ]; then
      echo "FAIL: $page shows $heading before $previous, which a manual page puts first"; status=1
    else
      last=$at
    fi
    previous=$heading
  done
done
[ $status -eq 0 ] && echo PASS
exit $status
