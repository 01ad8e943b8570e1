#!/bin/bash
# A throw-away OpenLDAP slapd on 127.0.0.1 serving the small directory in
# slapd-directory.ldif (base dc=example,dc=org). It runs as the calling user
# from its state folder with a configuration of its own; /etc/ldap and a
# system slapd are never touched.
#
#   slapd.sh start         start it (or print the lines of the running one)
#   slapd.sh env | stop    print the export lines again | stop, delete state
#
# Exports: LDAP_URI (ldap://127.0.0.1:PORT)  LDAP_PORT  LDAP_BASE_DN
#          LDAP_BIND_DN / LDAP_BIND_PW    a reader; bound users may read all
#          LDAP_ADMIN_DN / LDAP_ADMIN_PW  the root DN, without limits
#          SLAPD_PID
# Input:   TESTENV_DIR (state folder); SLAPD_PORT: the first port to try
#          (default 3890; a busy port moves on to the next, 20 at most);
#          SLAPD_LDIF: a file of further entries to load
#
# Anonymous clients may bind but read nothing (a search gives 32, no such
# object); the size limit is 500 entries for the reader.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
suffix="dc=example,dc=org"

print_env() {
    local port
    port=$(cat "$dir/port")
    cat <<END
export LDAP_URI='ldap://127.0.0.1:$port'
export LDAP_PORT='$port'
export LDAP_BASE_DN='$suffix'
export LDAP_BIND_DN='cn=reader,ou=system,$suffix'
export LDAP_BIND_PW='readerpw'
export LDAP_ADMIN_DN='cn=admin,$suffix'
export LDAP_ADMIN_PW='adminpw'
export SLAPD_PID='$(pid_in "$dir/slapd.pid")'
END
}

write_config() {
    # slapd writes its own pid file; ours (PID and start time, see lib.sh) is
    # slapd.pid, and every *.pid file counts as one of ours.
    cat >"$dir/slapd.conf" <<END
include  /etc/ldap/schema/core.schema
include  /etc/ldap/schema/cosine.schema
include  /etc/ldap/schema/inetorgperson.schema
include  /etc/ldap/schema/nis.schema
pidfile  $dir/slapd.own-pid
argsfile $dir/slapd.args
modulepath /usr/lib/ldap
moduleload back_mdb
sizelimit 500
access to attrs=userPassword by anonymous auth by self write by * none
access to * by users read by * none
database mdb
# Room for a directory of 100,000 people (the file only grows as needed).
maxsize  1073741824
suffix   "$suffix"
rootdn   "cn=admin,$suffix"
rootpw   adminpw
directory $dir/db
index objectClass eq
index cn,sn,mail eq,sub
index telephoneNumber,homePhone,mobile eq,sub
END
}

load() {
    slapadd -q -f "$dir/slapd.conf" -l "$1" >>"$dir/slapadd.log" 2>&1 \
        || die "slapadd $1 failed: $(tail -5 "$dir/slapadd.log")"
}

answers() {
    ldapsearch -x -LLL -H "ldap://127.0.0.1:$1" -s base -b "" "(objectClass=*)" 1.1 >/dev/null 2>&1
}

# port_busy PORT: something listens there (bash connects and closes at once).
port_busy() { (: <>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# serve PORT: starts slapd on PORT; fails (return 1) only if the port is taken.
serve() {
    local port=$1 status=0
    port_busy "$port" && return 1
    # slapd forks into the background once it listens; the parent exits 1,
    # silently, if it cannot bind. A port taken between the check and the
    # bind shows as busy afterwards. -s 0: nothing to syslog.
    slapd -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/" -s 0 >"$dir/slapd.log" 2>&1 || status=$?
    if [ $status != 0 ]; then
        port_busy "$port" && return 1
        die "slapd exited with status $status on port $port: $(cat "$dir/slapd.log")" \
            "(slapd -d 1 -f slapd.conf shows why)"
    fi
    wait_until 50 test -s "$dir/slapd.own-pid" || die "slapd wrote no pid file: $(cat "$dir/slapd.log")"
    remember "$dir/slapd.pid" "$(cat "$dir/slapd.own-pid")"
    echo "$port" >"$dir/port"
    wait_until 100 answers "$port" || die "slapd does not answer on port $port: $(cat "$dir/slapd.log")"
}

launch() {
    need slapd slapd
    need ldapsearch ldap-utils
    mkdir -p -m 700 "$dir/db"
    write_config
    load "$(dirname "${BASH_SOURCE[0]}")/slapd-directory.ldif"
    if [ -n "${SLAPD_LDIF:-}" ]; then load "$SLAPD_LDIF"; fi
    local port=${SLAPD_PORT:-3890} tries
    [[ $port =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65515 ] || die "SLAPD_PORT is no port number: $port"
    for tries in $(seq 20); do
        serve "$port" && return
        port=$((port + 1))
    done
    die "no free port from ${SLAPD_PORT:-3890} to $port"
}

service_main "$@"
