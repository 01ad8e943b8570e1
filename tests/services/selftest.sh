#!/bin/bash
# Checks every service script the way the tests use it: start, use the
# service through its ordinary clients, stop, and make sure that stop left no
# process and no state behind. Prints one line per check and a summary; exits
# 1 if any check failed. Runs as a CTest entry (ServiceScriptsTest) and on its
# own: bash tests/services/selftest.sh [NAME...] (for example: slapd eds).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TESTENV_DIR
TESTENV_DIR=$(mktemp -d)
# Inputs of the scripts that the caller's environment (scripts/test) may set.
unset KEYRING_BUS_ADDRESS KEYRING_PASSWORD LOGIND_MOCK_BUS EDS_BUS_ADDRESS SESSION_BUS_SERVICEDIR \
    SLAPD_LDIF SLAPD_PORT XVFB_SCREEN
work="$TESTENV_DIR/selftest"
mkdir -p "$work"
passed=0 failed=0 skipped=0
ok() { passed=$((passed + 1)); printf 'ok   %-16s %s\n' "$1" "$2"; }
bad() { failed=$((failed + 1)); printf 'FAIL %-16s %s\n' "$1" "$2"; }
skip() { skipped=$((skipped + 1)); printf 'skip %-16s %s\n' "$1" "$2"; }
check() {  # NAME DETAIL COMMAND...: ok if COMMAND succeeds, else FAIL with its output
    local name=$1 detail=$2 output
    shift 2
    if output=$("$@" 2>&1); then ok "$name" "$detail"; else bad "$name" "$detail: ${output:-failed}"; fi
}

cleanup() {
    local script
    for script in "$here"/*.sh; do
        case "$script" in */lib.sh | */selftest.sh) ;; *) bash "$script" stop >/dev/null 2>&1 ;; esac
    done
    rm -rf "$TESTENV_DIR"
}
trap cleanup EXIT

# use SCRIPT [ARGS]: starts the service and takes over its export lines. A
# second start and `env` must print the same lines (the service keeps running).
use() {
    local output again
    output=$(bash "$here/$1" start "${@:2}" 2>"$work/start.err") || { cat "$work/start.err"; return 1; }
    again=$(bash "$here/$1" start "${@:2}") || return 1
    [ "$again" = "$output" ] || { echo "a second start printed: $again"; return 1; }
    [ "$(bash "$here/$1" env)" = "$output" ] || { echo "env differs from start"; return 1; }
    eval "$output"
}

# stopped SCRIPT STATE PID...: stop ends those processes and removes the state folder.
stopped() {
    local script=$1 state=$2 pid
    shift 2
    bash "$here/$script" stop || return 1
    for pid in "$@"; do
        if grep -qs '^State:[[:space:]]*[^Z[:space:]]' "/proc/$pid/status"; then
            echo "process $pid still runs"
            return 1
        fi
    done
    [ ! -e "$TESTENV_DIR/$state" ] || { echo "$TESTENV_DIR/$state is left"; return 1; }
}

check_session_bus() {
    use session-bus.sh || return 1
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetId >/dev/null &&
        stopped session-bus.sh session-bus "$SESSION_BUS_PID"
}

check_keyring() {
    use keyring.sh || return 1
    printf %s 's3cret' | secret-tool store --label=selftest service selftest user reader || return 1
    [ "$(secret-tool lookup service selftest user reader)" = s3cret ] || { echo "lookup failed"; return 1; }
    bash "$here/keyring.sh" lock || return 1
    if secret-tool lookup service selftest user reader >/dev/null 2>&1; then
        echo "a locked collection gave the secret"
        return 1
    fi
    bash "$here/keyring.sh" unlock || return 1
    [ "$(secret-tool lookup service selftest user reader)" = s3cret ] || { echo "unlock lost the secret"; return 1; }
    stopped keyring.sh keyring "$KEYRING_PID"
}

ldap() {  # ARGS...: ldapsearch as the reader against the current LDAP_URI
    ldapsearch -x -LLL -H "$LDAP_URI" -D "$LDAP_BIND_DN" -w "$LDAP_BIND_PW" -b "$LDAP_BASE_DN" "$@"
}

check_slapd() {
    printf 'dn: cn=Erin Extra,ou=people,dc=example,dc=org\nobjectClass: inetOrgPerson\ncn: Erin Extra\nsn: Extra\ntelephoneNumber: 555\n' \
        >"$work/extra.ldif"
    SLAPD_LDIF="$work/extra.ldif" use slapd.sh || return 1
    # Substring match over the spaces of "+49 30 1234567"; the extra entry;
    # the size limit (exit code 4).
    ldap '(telephoneNumber=*3*0*1*2*3*4567)' cn | grep -qx 'cn: Alice Anders' || { echo "substring search"; return 1; }
    ldap '(telephoneNumber=555)' cn | grep -qx 'cn: Erin Extra' || { echo "SLAPD_LDIF not loaded"; return 1; }
    ldap -z 2 '(objectClass=inetOrgPerson)' cn >/dev/null 2>&1
    [ $? = 4 ] || { echo "size limit not reported"; return 1; }
    # A second instance in another state folder; stopping it leaves the first.
    local first_uri=$LDAP_URI first_pid=$SLAPD_PID second
    second=$(TESTENV_DIR="$work/second" bash "$here/slapd.sh" start) || return 1
    grep -q "LDAP_URI='$first_uri'" <<<"$second" && { echo "second instance on the first one's port"; return 1; }
    TESTENV_DIR="$work/second" bash "$here/slapd.sh" stop || return 1
    ldap -s base cn >/dev/null || { echo "stopping the second instance hurt the first"; return 1; }
    stopped slapd.sh slapd "$first_pid"
}

check_failed_start() {
    # A start that fails says why, exits 1 and leaves nothing behind.
    echo 'not ldif' >"$work/broken.ldif"
    local message
    if message=$(SLAPD_LDIF="$work/broken.ldif" bash "$here/slapd.sh" start 2>&1); then
        echo "started with a broken LDIF"
        return 1
    fi
    grep -q '^slapd.sh: slapadd' <<<"$message" || { echo "no reason given: $message"; return 1; }
    [ ! -e "$TESTENV_DIR/slapd" ] || { echo "state left behind"; return 1; }
}

check_avahi_one_host() {
    use avahi.sh || return 1
    local publisher
    publisher=$(bash "$here/avahi.sh" publish A "Peer One" _selftest._tcp 1234 key=value) || return 1
    avahi-browse -rpt _selftest._tcp |
        grep -q '^=;.*Peer\\032One;_selftest._tcp;local;hosta.local;127.0.0.1;1234;"key=value"' ||
        { echo "service not found"; return 1; }
    stopped avahi.sh avahi "$publisher"
}

check_avahi_two_hosts() {
    use avahi.sh 2 || return 1
    bash "$here/avahi.sh" publish B "On B" _selftest._tcp 2345 >/dev/null || return 1
    avahi-browse -rpt _selftest._tcp | grep -q "^=;.*On\\\\032B;_selftest._tcp;local;hostb.local;$AVAHI_ADDR_B;2345" ||
        { echo "host A does not see host B's service"; return 1; }
    local namespace=$AVAHI_NETNS_A
    stopped avahi.sh avahi || return 1
    ! ip netns list | grep -qw "$namespace" || { echo "namespace $namespace left"; return 1; }
}

check_serial() {
    use serial.sh || return 1
    timeout 5 head -c 5 "$SERIAL_APP_PORT" >"$work/app.bin" &
    local reader=$!
    sleep 0.2
    printf '\x02RING' >"$SERIAL_PHONE_PORT"
    wait $reader
    [ "$(od -An -tx1 "$work/app.bin" | tr -d ' \n')" = 0252494e47 ] || { echo "phone to app: $(od -An -tx1 "$work/app.bin")"; return 1; }
    timeout 5 head -c 2 "$SERIAL_PHONE_PORT" >"$work/phone.bin" &
    reader=$!
    sleep 0.2
    printf 'OK' >"$SERIAL_APP_PORT"
    wait $reader
    [ "$(cat "$work/phone.bin")" = OK ] || { echo "app to phone: $(cat "$work/phone.bin")"; return 1; }
    stopped serial.sh serial "$SERIAL_SOCAT_PID"
}

check_xvfb() {
    use xvfb.sh composite || return 1
    bash "$here/xvfb.sh" shot "$work/shot.png" || return 1
    [ "$(/usr/bin/identify -format %wx%h "$work/shot.png")" = 1280x800 ] || { echo "no 1280x800 screenshot"; return 1; }
    stopped xvfb.sh xvfb "$XVFB_PID"
}

check_logind_mock() {
    use logind-mock.sh || return 1
    timeout 3 gdbus monitor --system --dest org.freedesktop.login1 >"$work/monitor.log" 2>&1 &
    local monitor=$!
    sleep 0.7
    bash "$here/logind-mock.sh" sleep && bash "$here/logind-mock.sh" wake || return 1
    wait $monitor
    grep -q 'PrepareForSleep (true,)' "$work/monitor.log" && grep -q 'PrepareForSleep (false,)' "$work/monitor.log" ||
        { echo "signals not seen: $(cat "$work/monitor.log")"; return 1; }
    bash "$here/logind-mock.sh" inhibitors | grep -q '^(@a(ssssuu) \[\],)$' || { echo "ListInhibitors"; return 1; }
    stopped logind-mock.sh logind-mock "$LOGIND_MOCK_PID"
}

check_eds() {
    use eds.sh || return 1
    local book found
    book=$(bash "$here/eds.sh" book "Selftest") || return 1
    printf 'BEGIN:VCARD\nVERSION:3.0\nFN:Alice Anders\nTEL;TYPE=WORK:+49 30 1234567\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN:Bob Brown\nTEL:030-555-0100\nEND:VCARD\n' \
        >"$work/two.vcf"
    local uids source="$EDS_HOME/.config/evolution/sources/$book.source"
    uids=$(bash "$here/eds.sh" add "$book" "$work/two.vcf") || return 1
    [ "$(wc -l <<<"$uids")" = 2 ] || { echo "add"; return 1; }
    found=$(bash "$here/eds.sh" list "$book" '(contains "phone" "1234567")') || return 1
    grep -qx 'FN:Alice Anders' <<<"$found" && ! grep -q 'Bob' <<<"$found" || { echo "query found: $found"; return 1; }
    [ -e "$EDS_HOME/.local/share/evolution/addressbook/$book/contacts.db" ] || { echo "book not in the private home"; return 1; }
    printf 'BEGIN:VCARD\nVERSION:3.0\nUID:%s\nFN:Alice Changed\nTEL:+49 30 1234567\nEND:VCARD\n' "$(head -1 <<<"$uids")" |
        bash "$here/eds.sh" modify "$book" - || return 1
    found=$(bash "$here/eds.sh" list "$book") || return 1
    grep -qx 'FN:Alice Changed' <<<"$found" || { echo "modify: $found"; return 1; }
    bash "$here/eds.sh" enable "$book" no && grep -qx 'Enabled=false' "$source" || { echo "enable no"; return 1; }
    bash "$here/eds.sh" delete "$book" && [ ! -e "$source" ] || { echo "delete"; return 1; }
    stopped eds.sh eds "$EDS_REGISTRY_PID" "$EDS_ADDRESSBOOK_PID"
}

# name  description  needs-root
checks=(
    "session-bus|private bus answers|"
    "keyring|store and look up; lock hides, unlock restores|"
    "slapd|searches, extra LDIF, size limit, two instances apart|"
    "failed-start|a failed start says why and leaves nothing|"
    "avahi-one-host|published service found at 127.0.0.1 with TXT|root"
    "avahi-two-hosts|host A sees host B's service at 10.213.0.2|root"
    "serial|bytes both ways through the pty pair|"
    "xvfb|display with compositor, screenshot 1280x800|"
    "logind-mock|PrepareForSleep true and false, inhibitors|"
    "eds|local book, two contacts, query by number, change, disable, delete|"
)
for entry in "${checks[@]}"; do
    IFS='|' read -r name detail needs <<<"$entry"
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    if [ "$needs" = root ] && [ "$(id -u)" != 0 ]; then
        skip "$name" "needs root"
        continue
    fi
    check "$name" "$detail" "check_${name//-/_}"
done
echo "selftest: $passed passed, $failed failed, $skipped skipped"
[ $failed = 0 ]
