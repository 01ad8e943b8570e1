#!/bin/bash
# A private D-Bus session bus, so that the application's own D-Bus service,
# its notifications and its keychain calls never reach a desktop bus.
#
#   session-bus.sh start   start it (or print the lines of the running one)
#   session-bus.sh env     print the export lines again
#   session-bus.sh stop    stop it and delete its state
#
# Exports: DBUS_SESSION_BUS_ADDRESS  SESSION_BUS_PID
# Input:   TESTENV_DIR (state folder); SESSION_BUS_SERVICEDIR: a folder of
#          .service files the bus may activate (none by default)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

launch() { start_bus "$dir" session "${SESSION_BUS_SERVICEDIR:-}"; }

print_env() {
    echo "export DBUS_SESSION_BUS_ADDRESS='$(cat "$dir/bus.addr")'"
    echo "export SESSION_BUS_PID='$(pid_in "$dir/bus.pid")'"
}

service_main "$@"
