# Shared helpers of the service scripts; sourced, never run.
#
# Every script keeps its state in $TESTENV_DIR/<service>/: pid files, logs,
# configuration, sockets and data. Nothing is written anywhere else (avahi.sh
# also creates network namespaces and one empty mount point, see there).

# Callers run under `set -euo pipefail`.

# The script's name, for messages, and the name of its state folder.
me=$(basename "${BASH_SOURCE[1]}")
service=${me%.sh}

# die MESSAGE: the failure line every script prints, then exit 1. While a
# service starts, on_failure names the function that undoes the start (see
# service_main), so that a failed start leaves nothing running behind it.
on_failure=""
die() {
    echo "$me: $*" >&2
    if [ -n "$on_failure" ]; then
        local cleanup=$on_failure
        on_failure=""
        "$cleanup" >/dev/null 2>&1 || true
    fi
    exit 1
}

# need COMMAND PACKAGE...: a missing program is named with the package to install.
need() {
    local command=$1
    shift
    command -v "$command" >/dev/null || die "$command not found: apt-get install $*"
}

# --- the state folder --------------------------------------------------------
# $TESTENV_DIR, else one fixed folder per user. The export lines quote values
# in single quotes, and a D-Bus unix socket path has at most 107 bytes: a folder
# that breaks either is refused up front rather than failing obscurely later.
state_base="${TESTENV_DIR:-${TMPDIR:-/tmp}/orvane-services-$(id -u)}"
case "$state_base" in
    *\'* | *[[:space:]]*) die "state folder must not contain quotes or spaces: $state_base" ;;
esac
[ ${#state_base} -le 80 ] || die "state folder path too long for D-Bus sockets (80 bytes at most): $state_base"
mkdir -p -m 700 "$state_base" || die "cannot create $state_base"
[ -O "$state_base" ] && [ ! -L "$state_base" ] || die "state folder $state_base is not a folder of ours"
dir="$state_base/$service"

# --- processes ---------------------------------------------------------------
# A pid file holds "PID STARTTIME". The start time (clock ticks since boot,
# field 22 of /proc/PID/stat) tells our process apart from a later one that
# was given the same PID, so stop never signals a stranger. /proc is read
# instead of `kill -0` because init on this kind of machine reaps orphans late:
# an exited daemon lingers as a zombie for a few seconds and must count as gone.

# proc_field PID N: field N (3 = state, 22 = start time) of /proc/PID/stat.
# The command name (field 2) may hold spaces and parentheses, so fields are
# counted from the last ')'.
proc_field() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[$2 - 3]:-}"
}

# alive PID: the process runs and is not a zombie.
alive() {
    local state
    state=$(proc_field "$1" 3) || return 1
    [ -n "$state" ] && [[ $state != [ZX] ]]
}

# remember PIDFILE PID: records a process this script started.
remember() {
    echo "$2 $(proc_field "$2" 22)" >"$1"
}

# pid_in PIDFILE: the PID recorded there.
pid_in() {
    local pid _
    read -r pid _ <"$1"
    echo "$pid"
}

# ours PIDFILE: the process recorded there still runs (and is the same one).
ours() {
    [ -s "$1" ] || return 1
    local pid start
    read -r pid start <"$1"
    alive "$pid" && [ "$(proc_field "$pid" 22)" = "$start" ]
}

# stop_recorded PIDFILE...: SIGTERM to each recorded process that still runs,
# up to 5 s to exit, then SIGKILL for any left. Missing files are skipped.
stop_recorded() {
    local file pids=()
    for file in "$@"; do
        if ours "$file"; then pids+=("$(pid_in "$file")"); fi
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill "${pids[@]}" 2>/dev/null || true
    local _
    for _ in $(seq 50); do
        local left=0
        for file in "$@"; do
            if ours "$file"; then left=1; fi
        done
        [ $left = 1 ] || return 0
        sleep 0.1
    done
    for file in "$@"; do
        if ours "$file"; then kill -9 "$(pid_in "$file")" 2>/dev/null || true; fi
    done
}

# wait_until TENTHS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_until() {
    local tenths=$1 _
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# --- private D-Bus buses -----------------------------------------------------
# start_bus FOLDER session|system [SERVICEDIR]: a dbus-daemon of our own
# listening on FOLDER/bus.sock, with a policy that lets every local client own
# any name and call anything (as the stock session bus does; a real system bus
# is far stricter, which the tests do not need). Service activation only from
# SERVICEDIR, so that nothing installed under /usr/share/dbus-1/services
# (gnome-keyring, EDS, ...) starts behind a test's back. The address is written
# to FOLDER/bus.addr and the PID to FOLDER/bus.pid.
start_bus() {
    local folder=$1 type=$2 servicedir=""
    if [ -n "${3:-}" ]; then servicedir="<servicedir>$3</servicedir>"; fi
    need dbus-daemon dbus-daemon
    cat >"$folder/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$folder/bus.sock</listen>
  <auth>EXTERNAL</auth>
  $servicedir
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
    local pid
    pid=$(dbus-daemon --config-file="$folder/bus.conf" --fork --print-pid=1 2>"$folder/bus.log") \
        || die "dbus-daemon failed: $(cat "$folder/bus.log")"
    remember "$folder/bus.pid" "$pid"
    [ -S "$folder/bus.sock" ] || die "dbus-daemon made no socket at $folder/bus.sock"
    echo "unix:path=$folder/bus.sock" >"$folder/bus.addr"
}

# on_bus ADDRESSFILE COMMAND...: runs COMMAND with that bus as both the
# session and the system bus, whichever it asks for.
on_bus() {
    local address
    address=$(cat "$1")
    shift
    DBUS_SESSION_BUS_ADDRESS="$address" DBUS_SYSTEM_BUS_ADDRESS="$address" "$@"
}

# name_owned ADDRESSFILE NAME: NAME has an owner on that bus.
name_owned() {
    on_bus "$1" dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q 'boolean true'
}

# --- the command line ----------------------------------------------------------
# service_main "$@" runs the commands every script shares:
#
#   start [ARGS]  start the service and print its `export NAME='value'` lines;
#                 when it already runs (with the same ARGS) just print them
#   env           print the export lines of the running service
#   stop          stop what this script started here and delete the state;
#                 does nothing when nothing runs
#
# plus the script's own commands: `NAME.sh X ARGS` calls the script's function
# command_X with ARGS, once the service runs. A script defines:
#   launch ARGS   start the processes, each recorded with `remember` in a
#                 *.pid file under $dir
#   print_env     print the export lines
#   forget        (optional) undo what is not a process, before $dir goes
# A failed start prints "$me: reason" on stderr, exits 1 and leaves nothing
# running. Pid files under $dir/helpers/ belong to helpers that a test may end
# on its own (a publisher of avahi.sh): stop ends them, but they do not count
# for "running".
usage="start|env|stop"

daemon_pid_files() { find "$dir" -name '*.pid' -not -path "$dir/helpers/*" 2>/dev/null | sort; }

running() {
    local files file
    files=$(daemon_pid_files)
    [ -n "$files" ] || return 1
    for file in $files; do ours "$file" || return 1; done
}

stop() {
    [ -d "$dir" ] || return 0
    local files
    mapfile -t files < <(find "$dir" -name '*.pid' 2>/dev/null)
    if [ ${#files[@]} -gt 0 ]; then stop_recorded "${files[@]}"; fi
    if declare -F forget >/dev/null; then forget; fi
    rm -rf "$dir"
}

service_main() {
    local command=${1:-}
    shift || true
    case "$command" in
        start)
            if running && [ "$(cat "$dir/arguments")" = "$*" ]; then
                print_env
                return
            fi
            stop
            on_failure=stop
            mkdir -p -m 700 "$dir"
            echo "$*" >"$dir/arguments"
            launch "$@"
            on_failure=""
            print_env
            ;;
        stop) stop ;;
        env) running || die "not running"; print_env ;;
        *)
            [[ $command =~ ^[a-z]+$ ]] && declare -F "command_$command" >/dev/null || die "usage: $me $usage"
            running || die "not running"
            "command_$command" "$@"
            ;;
    esac
}
