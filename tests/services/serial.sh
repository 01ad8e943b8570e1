#!/bin/bash
# Two connected pseudo-terminals (socat) standing in for a USB-serial desk
# telephone: the application opens SERIAL_APP_PORT as it would open
# /dev/ttyUSB0, the test plays the telephone on SERIAL_PHONE_PORT. Bytes pass
# unchanged both ways. Both ends are set to 9600 8N1 raw, as the device is;
# a pty accepts but ignores the speed and parity (no pacing, no framing errors).
#
#   serial.sh start         start it (or print the lines of the running one)
#   serial.sh env | stop    print the export lines again | stop, delete state
#
# Exports: SERIAL_APP_PORT  SERIAL_PHONE_PORT (links to /dev/pts/N)
#          SERIAL_SOCAT_PID
# Input:   TESTENV_DIR (state folder)
#
# Bytes written before the other end is opened wait there, and unread bytes
# stay queued: start a fresh pair per test (own TESTENV_DIR) or drain the port.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

print_env() {
    echo "export SERIAL_APP_PORT='$dir/ttyApp'"
    echo "export SERIAL_PHONE_PORT='$dir/ttyPhone'"
    echo "export SERIAL_SOCAT_PID='$(pid_in "$dir/socat.pid")'"
}

ready() {
    ours "$dir/socat.pid" || die "socat ended: $(cat "$dir/socat.log")"
    [ -e "$dir/ttyApp" ] && [ -e "$dir/ttyPhone" ] && grep -qs "starting data transfer" "$dir/socat.log"
}

launch() {
    need socat socat
    # -d -d logs "starting data transfer" once both ptys exist.
    setsid socat -d -d "pty,raw,echo=0,link=$dir/ttyApp" "pty,raw,echo=0,link=$dir/ttyPhone" \
        >"$dir/socat.log" 2>&1 </dev/null &
    remember "$dir/socat.pid" $!
    wait_until 100 ready || die "socat made no ptys: $(cat "$dir/socat.log")"
    stty -F "$dir/ttyApp" 9600 cs8 -parenb -cstopb raw -echo
    stty -F "$dir/ttyPhone" 9600 cs8 -parenb -cstopb raw -echo
}

service_main "$@"
