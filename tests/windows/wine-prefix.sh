# Sourced by the scripts that run Windows programs under Wine: a prefix of the
# caller's (made on first use), quiet Wine, and a Wine server started here so
# that its report of what was left at exit goes to a log and not into a test's
# output. The caller runs wine_stop when it is done (its EXIT trap).
# Usage: . wine-prefix.sh PREFIX LOG_DIR
wine=${WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# This prefix's Wine server, so that nothing of the run outlives it.
wine_stop() { "$(dirname "$wine")/wineserver" -k 2>/dev/null || true; }

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "making the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >"$2/wineboot.log" 2>&1 || { cat "$2/wineboot.log"; exit 1; }
fi
"$(dirname "$wine")/wineserver" -p 2>"$2/wineserver.log" || true

# Wine's Z: drive is the Unix root, so a program reaches files by their Unix path there.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# GDI+ asks Wine's display driver for fonts: each run gets an X server of its own.
wine_run() { xvfb-run -a -s "-screen 0 640x480x24" "$wine" "$@"; }
