#!/bin/bash
# Evolution Data Server, the address book service of GNOME and other
# desktops: evolution-source-registry (which books exist) and
# evolution-addressbook-factory (their contents), on a private session bus,
# with HOME and the XDG folders in the state folder so that a real
# ~/.config/evolution or ~/.local/share/evolution is never read or written.
#
#   eds.sh start                   start it (or print the lines of the running one)
#   eds.sh book NAME               create a local address book; prints its UID
#   eds.sh add BOOK FILE.vcf|-     add the vCards of a file (- = stdin); prints
#                                  the UIDs EDS gave the contacts
#   eds.sh list BOOK [QUERY]       print the contacts as vCard 3.0, all or those
#                                  an EBook query matches, for example
#                                  '(contains "phone" "1234567")'
#   eds.sh modify BOOK FILE.vcf|-  replace contacts by the vCards with their UIDs
#   eds.sh enable BOOK yes|no      enable or disable a book
#   eds.sh delete BOOK             remove a book and its contacts
#   eds.sh env | stop              print the export lines again | stop, delete state
#
# Exports: DBUS_SESSION_BUS_ADDRESS (the only variable a client needs)
#          EDS_REGISTRY_PID  EDS_ADDRESSBOOK_PID
#          EDS_HOME (the daemons' private home; the books' data lies below it)
# Input:   TESTENV_DIR (state folder); EDS_BUS_ADDRESS: join this test bus
#          (for example the one of session-bus.sh) instead of starting one;
#          never a desktop bus.
#
# A test creates a fresh book of its own (eds.sh book), fills it (eds.sh add)
# and points the code under test at the book's UID; a client connects to a
# local book without waiting for the "connected" state, which only books with
# a remote store reach (e_book_client_connect_sync with (guint32) -1). The
# registry also offers the usual built-in "Personal" book (UID
# system-address-book).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="start | book NAME | add BOOK FILE.vcf|- | list BOOK [QUERY] | modify BOOK FILE.vcf|- | enable BOOK yes|no | delete BOOK | env | stop"
libexec=/usr/libexec

print_env() {
    echo "export DBUS_SESSION_BUS_ADDRESS='$(cat "$dir/bus.addr")'"
    echo "export EDS_REGISTRY_PID='$(pid_in "$dir/registry.pid")'"
    echo "export EDS_ADDRESSBOOK_PID='$(pid_in "$dir/addressbook.pid")'"
    echo "export EDS_HOME='$dir/home'"
}

# start_daemon NAME PROGRAM ARGS...: one EDS daemon in the private folders.
# GSETTINGS_BACKEND=memory: settings stay in the process (no dconf, which
# would need its own service on the bus); no DISPLAY: nothing may prompt.
start_daemon() {
    local name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" \
        XDG_RUNTIME_DIR="$dir/run" GSETTINGS_BACKEND=memory \
        DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/bus.addr")" \
        setsid "$@" >"$dir/$name.log" 2>&1 </dev/null &
    remember "$dir/$name.pid" $!
}

on_bus_as() {  # NAME BUSNAME: the daemon NAME runs and owns BUSNAME
    ours "$dir/$1.pid" || die "$1 ended: $(cat "$dir/$1.log")"
    name_owned "$dir/bus.addr" "$2"
}

launch() {
    [ -x "$libexec/evolution-source-registry" ] && [ -x "$libexec/evolution-addressbook-factory" ] \
        || die "EDS daemons missing: apt-get install evolution-data-server"
    /usr/bin/python3 -c 'import gi; gi.require_version("EBook", "1.2"); gi.require_version("EDataServer", "1.2")' \
        2>/dev/null || die "EDS client typelibs missing: apt-get install python3-gi gir1.2-ebook-1.2 gir1.2-edataserver-1.2"
    mkdir -p -m 700 "$dir/home" "$dir/run"
    if [ -n "${EDS_BUS_ADDRESS:-}" ]; then
        echo "$EDS_BUS_ADDRESS" >"$dir/bus.addr"
        ! name_owned "$dir/bus.addr" org.gnome.evolution.dataserver.Sources5 || die "that bus already has EDS"
    else
        start_bus "$dir" session
    fi
    # Started by hand, not by D-Bus activation, so that their PIDs are known.
    # --disable-migration: no look for an old ~/.evolution.
    start_daemon registry "$libexec/evolution-source-registry" --disable-migration
    wait_until 150 on_bus_as registry org.gnome.evolution.dataserver.Sources5 \
        || die "evolution-source-registry did not appear on the bus: $(cat "$dir/registry.log")"
    # --keep-running: no exit when the last client leaves; --backend-per-process=0:
    # the books live in this process, not in subprocesses of their own.
    start_daemon addressbook "$libexec/evolution-addressbook-factory" --keep-running --backend-per-process=0
    wait_until 150 on_bus_as addressbook org.gnome.evolution.dataserver.AddressBook10 \
        || die "evolution-addressbook-factory did not appear on the bus: $(cat "$dir/addressbook.log")"
}

books() { on_bus "$dir/bus.addr" /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/eds-book.py" "$@" || exit 1; }
command_book() { [ $# = 1 ] || die "usage: $me book NAME"; books create "$@"; }
command_add() { [ $# = 2 ] || die "usage: $me add BOOK FILE.vcf|-"; books add "$@"; }
command_list() { [ $# -ge 1 ] && [ $# -le 2 ] || die "usage: $me list BOOK [QUERY]"; books list "$@"; }
command_modify() { [ $# = 2 ] || die "usage: $me modify BOOK FILE.vcf|-"; books modify "$@"; }
command_enable() { [ $# = 2 ] || die "usage: $me enable BOOK yes|no"; books enable "$@"; }
command_delete() { [ $# = 1 ] || die "usage: $me delete BOOK"; books delete "$@"; }

service_main "$@"
