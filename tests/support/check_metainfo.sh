#!/bin/sh
# Validates a metainfo file with appstreamcli, offline.
# usage: check_metainfo.sh FILE HOMEPAGE
# HOMEPAGE is the build's DORRIN_HOMEPAGE. AppStream 1.0 warns of a missing homepage, and a build
# names none until a release gives that setting (no address is made up). So without it, that
# warning is the one issue allowed; any other warning or error fails, and with it the file
# validates as it is.
set -u
file=$1 homepage=$2

out=$(appstreamcli validate --no-net "$file" 2>&1) && exit 0
echo "$out"
if [ -z "$homepage" ] && echo "$out" | grep -q '^W: .*: url-homepage-missing$' &&
  ! echo "$out" | grep '^[EW]: ' | grep -qv ': url-homepage-missing$'; then
  echo "check_metainfo: no homepage, as DORRIN_HOMEPAGE is not set; nothing else to mend"
  exit 0
fi
exit 1
