#!/bin/bash
# Real avahi-daemons for DNS-SD (presence) tests, each inside a network
# namespace of its own so that no mDNS packet ever reaches a real network, and
# each on a private system-type D-Bus bus (a socket file, reachable from every
# namespace).
#
#   avahi.sh start      one host "A": a namespace with only lo; services
#                       resolve to 127.0.0.1, so the application and fake peers
#                       can run in the normal namespace
#   avahi.sh start 2    hosts "A" (10.213.0.1) and "B" (10.213.0.2) joined by a
#                       veth pair; a process that must send to or be reached
#                       at 10.213.0.x runs as: ip netns exec "$AVAHI_NETNS_A" CMD
#   avahi.sh publish A|B NAME TYPE PORT [TXT...]
#                       publishes a service through that host's daemon, waits
#                       until avahi has established it and prints the
#                       publisher's PID: kill it to withdraw the service (the
#                       removal reaches browsers about 1 s later)
#   avahi.sh env | stop print the export lines again | stop everything
#
# Exports: DBUS_SYSTEM_BUS_ADDRESS (host A's bus: what the application uses)
#          AVAHI_BUS_X  AVAHI_NETNS_X  AVAHI_HOST_X (hostx.local)  AVAHI_ADDR_X
#          for each host X
# Input:   TESTENV_DIR (state folder)
# Needs root (ip netns, mount). IPv4 only: with IPv6 or AAAA records on the
# IPv4 side, lookups on lo came back as ::1.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="start [1|2] | env | stop | publish A|B NAME TYPE PORT [TXT...]"
# Namespace names are global: a tag from the state folder keeps two runs apart.
tag=$(printf %s "$dir" | md5sum | cut -c1-8)

hosts() { cat "$dir/hosts"; }

print_env() {
    local host
    echo "export DBUS_SYSTEM_BUS_ADDRESS='$(cat "$dir/A/bus.addr")'"
    for host in $(hosts); do
        echo "export AVAHI_BUS_$host='$(cat "$dir/$host/bus.addr")'"
        echo "export AVAHI_NETNS_$host='$(cat "$dir/$host/netns")'"
        echo "export AVAHI_HOST_$host='host${host,,}.local'"
        echo "export AVAHI_ADDR_$host='$(cat "$dir/$host/address")'"
    done
}

forget() {
    local file
    for file in "$dir"/?/netns; do
        if [ -s "$file" ]; then ip netns del "$(cat "$file")" 2>/dev/null || true; fi
    done
}

add_namespace() {  # HOST
    local name="te${1}_$tag"
    # A namespace left by a run whose state folder was deleted goes first.
    ip netns del "$name" 2>/dev/null || true
    ip netns add "$name" || die "ip netns add $name failed"
    echo "$name" >"$dir/$1/netns"
    # With lo down, publishing still reports success but browsing finds nothing.
    ip -n "$name" link set lo up
}

start_daemon() {  # HOST INTERFACE
    local host=$1 folder="$dir/$1"
    cat >"$folder/avahi.conf" <<END
[server]
host-name=host${host,,}
use-ipv4=yes
use-ipv6=no
${2:+allow-interfaces=$2}
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
END
    # `ip netns exec` runs the command in a mount namespace of its own: a
    # tmpfs there on /run/avahi-daemon gives each daemon its own pid file and
    # socket. The shell execs the daemon, so $! is the daemon's PID.
    on_bus "$folder/bus.addr" setsid ip netns exec "$(cat "$folder/netns")" \
        sh -c 'mount -t tmpfs -o mode=755 tmpfs /run/avahi-daemon &&
               exec avahi-daemon -f "$1" --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
        sh "$folder/avahi.conf" >"$folder/avahi.log" 2>&1 </dev/null &
    remember "$folder/avahi.pid" $!
}

daemon_ready() {  # HOST
    local folder="$dir/$1"
    ours "$folder/avahi.pid" || die "avahi-daemon $1 ended: $(cat "$folder/avahi.log")"
    grep -qs "Server startup complete" "$folder/avahi.log" &&
        on_bus "$folder/bus.addr" dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
            org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q 'int32 2'
}

launch() {
    local count=${1:-1} host
    [ "$count" = 1 ] || [ "$count" = 2 ] || die "the host count is 1 or 2"
    [ "$(id -u)" = 0 ] || die "needs root (ip netns, mount)"
    need avahi-daemon avahi-daemon
    need avahi-publish avahi-utils
    need ip iproute2
    need dbus-send dbus-bin
    # The mount point only; it stays empty in the normal namespace.
    mkdir -p /run/avahi-daemon
    local hosts=A
    [ "$count" = 1 ] || hosts="A B"
    echo "$hosts" >"$dir/hosts"
    for host in $hosts; do
        mkdir -p -m 700 "$dir/$host"
        add_namespace "$host"
        start_bus "$dir/$host" system
    done
    if [ "$count" = 1 ]; then
        echo 127.0.0.1 >"$dir/A/address"
        start_daemon A ""
    else
        # Both ends of the pair live in the namespaces, none in the normal one.
        ip link add name vA netns "teA_$tag" type veth peer name vB netns "teB_$tag" \
            || die "cannot create the veth pair"
        echo 10.213.0.1 >"$dir/A/address"
        echo 10.213.0.2 >"$dir/B/address"
        for host in A B; do
            ip -n "te${host}_$tag" addr add "$(cat "$dir/$host/address")/24" dev "v$host"
            ip -n "te${host}_$tag" link set "v$host" up
        done
        start_daemon A vA
        start_daemon B vB
    fi
    for host in $hosts; do
        wait_until 100 daemon_ready "$host" || die "avahi-daemon $host not ready: $(cat "$dir/$host/avahi.log")"
    done
}

command_publish() {  # HOST NAME TYPE PORT [TXT...]
    [ $# -ge 4 ] || die "usage: $me publish A|B NAME TYPE PORT [TXT...]"
    local host=$1
    shift
    [[ " $(hosts) " == *" $host "* ]] || die "no host $host"
    mkdir -p "$dir/helpers"
    local log
    log=$(mktemp "$dir/helpers/publish.XXXXXX")
    on_bus "$dir/$host/bus.addr" setsid avahi-publish -s "$@" >"$log" 2>&1 </dev/null &
    remember "$log.pid" $!
    wait_until 100 published "$log" || die "avahi-publish not established: $(cat "$log")"
    pid_in "$log.pid"
}
published() {  # LOG
    ours "$1.pid" || die "avahi-publish failed: $(cat "$1")"
    grep -qs "^Established" "$1"
}

service_main "$@"
