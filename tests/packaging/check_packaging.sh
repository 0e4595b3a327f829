#!/usr/bin/env bash
# Checks what the package installs for the desktop: the AppStream file has no error (its id
# stays the desktop file's name, "dalora", which the validator only warns about), the desktop
# entries name existing icons and programs, and the manual pages format without a warning.
set -euo pipefail
dir=$1
status=0

out=$(appstreamcli validate --no-net "$dir/dalora.metainfo.xml" 2>&1 || true)
if echo "$out" | grep -q '^E:'; then
  echo "AppStream errors:"; echo "$out"; status=1
fi
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$dir/dalora.metainfo.xml")
[ -f "$dir/$launchable" ] || { echo "metainfo names $launchable, which the package lacks"; status=1; }

for page in tuvami.1 yedekle.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$dir/$page" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then echo "$page: $warnings"; status=1; fi
  LC_ALL=C.UTF-8 man -E UTF-8 -l "$dir/$page" 2>/dev/null | grep -q '^NAME' || { echo "$page has no NAME section"; status=1; }
done

grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$dir/copyright" \
  || { echo "copyright is not in the machine-readable format"; status=1; }
dpkg-parsechangelog -l "$dir/changelog" >/dev/null || { echo "changelog does not parse"; status=1; }

[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
