#!/bin/bash
# A real Secret Service: gnome-keyring-daemon (secrets component only) with an
# unlocked "login" collection, the default collection, in a private folder.
# libsecret, secret-tool and QtKeychain (libsecret backend) use it without any
# prompt. A real ~/.local/share/keyrings is never touched.
#
#   keyring.sh start           start it (or print the lines of the running one)
#   keyring.sh lock | unlock   lock / unlock the login collection, no prompt
#   keyring.sh env | stop      print the export lines again | stop, delete state
#
# Exports: DBUS_SESSION_BUS_ADDRESS (the only variable a client needs)
#          KEYRING_PASSWORD  KEYRING_PID  KEYRING_DIR
# Input:   TESTENV_DIR (state folder); KEYRING_PASSWORD (default testpw);
#          KEYRING_BUS_ADDRESS: join this test bus (for example the one of
#          session-bus.sh) instead of starting a bus; never a desktop bus.
#
# While the collection is locked, a lookup fails at once (secret-tool exits 1):
# nothing waits for a prompter.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="start|env|stop|lock|unlock"
LOGIN=/org/freedesktop/secrets/collection/login

print_env() {
    echo "export DBUS_SESSION_BUS_ADDRESS='$(cat "$dir/bus.addr")'"
    echo "export KEYRING_PASSWORD='$(cat "$dir/password")'"
    echo "export KEYRING_PID='$(pid_in "$dir/keyring.pid")'"
    echo "export KEYRING_DIR='$dir'"
}

# locked: prints true or false, the login collection's Locked property.
locked() {
    on_bus "$dir/bus.addr" dbus-send --session --print-reply --dest=org.freedesktop.secrets "$LOGIN" \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked \
        2>/dev/null | grep -o 'boolean [a-z]*' | cut -d' ' -f2
}
unlocked() { [ "$(locked)" = false ]; }

launch() {
    need gnome-keyring-daemon gnome-keyring
    need dbus-send dbus-bin
    mkdir -p -m 700 "$dir/home" "$dir/data" "$dir/config" "$dir/run"
    case "${KEYRING_PASSWORD:-testpw}" in *\'*) die "KEYRING_PASSWORD must not contain quotes" ;; esac
    printf %s "${KEYRING_PASSWORD:-testpw}" >"$dir/password"
    if [ -n "${KEYRING_BUS_ADDRESS:-}" ]; then
        echo "$KEYRING_BUS_ADDRESS" >"$dir/bus.addr"
        ! name_owned "$dir/bus.addr" org.freedesktop.secrets || die "that bus already has a Secret Service"
    else
        start_bus "$dir" session
    fi
    # --unlock reads the password on stdin and creates (or unlocks) the
    # "login" keyring under $XDG_DATA_HOME/keyrings. No DISPLAY: the daemon
    # must never try to show a prompt.
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_DATA_HOME="$dir/data" \
        XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" \
        DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/bus.addr")" \
        setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
        --control-directory="$dir/run/keyring" <"$dir/password" >"$dir/keyring.log" 2>&1 &
    remember "$dir/keyring.pid" $!
    wait_until 100 ready_or_dead || die "the login collection was not unlocked in time: $(cat "$dir/keyring.log")"
    ours "$dir/keyring.pid" || die "gnome-keyring-daemon ended: $(cat "$dir/keyring.log")"
}
ready_or_dead() { ! ours "$dir/keyring.pid" || unlocked; }

command_lock() {
    on_bus "$dir/bus.addr" dbus-send --session --print-reply --dest=org.freedesktop.secrets \
        /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "array:objpath:$LOGIN" >/dev/null \
        || die "Lock failed"
    [ "$(locked)" = true ] || die "the collection is still unlocked"
}

# Secret.Service.Unlock would ask a prompter; gnome-keyring's own interface
# takes the password directly. Running `gnome-keyring-daemon --unlock` again
# would not do: it starts a second daemon.
command_unlock() {
    need /usr/bin/python3 python3-dbus
    on_bus "$dir/bus.addr" /usr/bin/python3 - "$LOGIN" "$dir/password" <<'PY' || die "unlock failed"
import sys, dbus
collection, password_file = sys.argv[1], sys.argv[2]
bus = dbus.SessionBus()
service = bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets')
_, session = service.OpenSession('plain', dbus.String('', variant_level=1),
                                 dbus_interface='org.freedesktop.Secret.Service')
password = open(password_file, 'rb').read()
dbus.Interface(service, 'org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface') \
    .UnlockWithMasterPassword(collection, (session, dbus.ByteArray(b''), dbus.ByteArray(password), 'text/plain'))
PY
    unlocked || die "the collection is still locked"
}

service_main "$@"
