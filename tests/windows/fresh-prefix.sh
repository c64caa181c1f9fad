#!/bin/sh
# Makes this run's Wine prefix anew and adds the test service's CA to its trusted roots, so that
# nothing of an earlier run (or of ~/.wine) counts and the CA is trusted for this run only.
#
#   fresh-prefix.sh WINE_RUN TRUST_CA_EXE CA_PEM [LOG_PIXELS]   (WINEPREFIX: the prefix)
#   fresh-prefix.sh --stop WINE_RUN                              (ends the prefix's wineserver)
#
# LOG_PIXELS sets the display's dots per inch as Windows' display settings do (144: 150 %).
set -eu
if [ "$1" = "--stop" ]; then
  prefix=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$2")
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  exit 0
fi
wine_run=$1
trust_ca=$2
ca=$3
prefix=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")
[ -n "$prefix" ] || { echo "fresh-prefix: no WINEPREFIX in $wine_run" >&2; exit 1; }
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$prefix"
"$wine_run" wineboot -i
"$wine_run" "$trust_ca" "Z:$ca"
if [ -n "${4:-}" ]; then
  "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$4" /f
fi
echo "fresh-prefix: $prefix, trusting $ca${4:+, $4 dots per inch}"
