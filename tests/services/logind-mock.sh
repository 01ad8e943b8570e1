#!/bin/bash
# A stand-in logind (org.freedesktop.login1, python3-dbusmock's "logind"
# template) on a private system-type bus, to drive sleep and wake: it emits
# PrepareForSleep(true/false) on demand and really implements Inhibit()
# (a pipe fd) and ListInhibitors().
#
#   logind-mock.sh start        start it (or print the lines of the running one)
#   logind-mock.sh sleep | wake emit PrepareForSleep(true) | (false)
#   logind-mock.sh inhibitors   print ListInhibitors() (the application's delay lock)
#   logind-mock.sh env | stop   print the export lines again | stop, delete state
#
# Exports: DBUS_SYSTEM_BUS_ADDRESS (the application under test must see it)
#          LOGIND_MOCK_PID
# Input:   TESTENV_DIR (state folder); LOGIND_MOCK_BUS: join this test bus
#          (for example $AVAHI_BUS_A, so that avahi and logind share one
#          system bus) instead of starting one; never a real system bus.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="start|sleep|wake|inhibitors|env|stop"
# The Debian Python: a python3 earlier in PATH (pyenv, a venv) lacks dbusmock.
python=/usr/bin/python3

print_env() {
    echo "export DBUS_SYSTEM_BUS_ADDRESS='$(cat "$dir/bus.addr")'"
    echo "export LOGIND_MOCK_PID='$(pid_in "$dir/mock.pid")'"
}

login1() {  # METHOD ARGS...
    on_bus "$dir/bus.addr" gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 -m "$@"
}

mock_ready() {
    ours "$dir/mock.pid" || die "dbusmock ended: $(cat "$dir/mock.log")"
    name_owned "$dir/bus.addr" org.freedesktop.login1
}

launch() {
    $python -c 'import dbusmock' 2>/dev/null || die "python3-dbusmock missing for $python: apt-get install python3-dbusmock"
    need gdbus libglib2.0-bin
    if [ -n "${LOGIND_MOCK_BUS:-}" ]; then
        echo "$LOGIND_MOCK_BUS" >"$dir/bus.addr"
    else
        start_bus "$dir" system
    fi
    on_bus "$dir/bus.addr" setsid $python -m dbusmock --system --template logind \
        >"$dir/mock.log" 2>&1 </dev/null &
    remember "$dir/mock.pid" $!
    wait_until 100 mock_ready || die "the logind mock did not appear on the bus: $(cat "$dir/mock.log")"
}

emit_sleep() {  # true|false
    login1 org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager PrepareForSleep b "[<$1>]" \
        >/dev/null || die "EmitSignal failed"
}
command_sleep() { emit_sleep true; }
command_wake() { emit_sleep false; }
command_inhibitors() { login1 org.freedesktop.login1.Manager.ListInhibitors; }

service_main "$@"
