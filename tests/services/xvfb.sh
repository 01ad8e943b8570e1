#!/bin/bash
# A virtual X display (Xvfb) on the first free display number, for tests of
# real windows and for screenshots; optionally with a compositing manager
# (xcompmgr), without which the transparent pixels of a translucent window
# come out black.
#
#   xvfb.sh start [composite]   start it (or print the lines of the running one)
#   xvfb.sh shot FILE.png       screenshot of the whole screen
#   xvfb.sh env | stop          print the export lines again | stop, delete state
#
# Exports: DISPLAY (:N)  XVFB_PID  XDG_RUNTIME_DIR (a fresh 0700 folder: Qt
#          warns without one)
# Input:   TESTENV_DIR (state folder); XVFB_SCREEN (default 1280x800x24)
# A Qt Widgets program also needs the xcb platform plug-in (qt6-qpa-plugins)
# and a font (fonts-dejavu-core).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="start [composite] | shot FILE.png | env | stop"

print_env() {
    echo "export DISPLAY=':$(cat "$dir/display")'"
    echo "export XVFB_PID='$(pid_in "$dir/xvfb.pid")'"
    echo "export XDG_RUNTIME_DIR='$dir/runtime'"
}

display_known() {
    ours "$dir/xvfb.pid" || die "Xvfb ended: $(grep -E 'EE|rror' "$dir/xvfb.log" | tail -3)"
    [ -s "$dir/display" ]
}

launch() {
    [ -z "${1:-}" ] || [ "$1" = composite ] || die "usage: $me $usage"
    need Xvfb xvfb
    mkdir -p -m 700 "$dir/runtime"
    # -displayfd: Xvfb picks a free display itself and writes its number to
    # fd 3 once it accepts clients. -nolisten tcp: the socket file only.
    setsid Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x800x24}" -nolisten tcp \
        3>"$dir/display" >"$dir/xvfb.log" 2>&1 </dev/null &
    remember "$dir/xvfb.pid" $!
    wait_until 100 display_known || die "Xvfb reported no display"
    sed -i 's/[^0-9]//g' "$dir/display"
    if [ "${1:-}" = composite ]; then
        need xcompmgr xcompmgr
        DISPLAY=":$(cat "$dir/display")" setsid xcompmgr >"$dir/xcompmgr.log" 2>&1 </dev/null &
        remember "$dir/xcompmgr.pid" $!
        # xcompmgr gives no ready signal; one that cannot start ends at once.
        sleep 0.3
        ours "$dir/xcompmgr.pid" || die "xcompmgr ended: $(cat "$dir/xcompmgr.log")"
    fi
}

command_shot() {
    [ -n "${1:-}" ] || die "usage: $me shot FILE.png"
    # /usr/bin/import, not the first `import` in PATH (some machines put a
    # stand-in for ImageMagick there).
    need /usr/bin/import imagemagick
    DISPLAY=":$(cat "$dir/display")" /usr/bin/import -window root "$1" || die "screenshot failed"
}

service_main "$@"
