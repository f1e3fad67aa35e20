#!/usr/bin/env bash
# Starts and stops what the service tests need, without systemd: a private
# D-Bus system bus, a real avahi-daemon on the loopback interface (inside a
# network and mount namespace of its own where the system allows one), and
# a stand-in for systemd-logind (tests/services/fake-logind.py).
#
# Where namespaces can be made, also a small network of two computers,
# "near" and "far": a namespace each, with a bus and an avahi-daemon of its
# own, joined by two links (veth pairs), each with IPv4 and IPv6 addresses:
#   link 0: near l0 10.77.0.2 fd77:0::2     far r0 10.77.0.1 fd77:0::1
#   link 1: near l1 10.77.1.2 fd77:1::2     far r1 10.77.1.1 fd77:1::1
# Tests join a side's network namespace (its holder's pid is in
# DIR/near-namespace.pid, DIR/far-namespace.pid) and bus
# (DIR/near/system_bus_socket, DIR/far/system_bus_socket). Where no veth
# link can be made, DIR/links-unavailable says why.
#
#   scripts/test-services.sh start DIR    start everything; tests then reach the
#                                         bus at unix:path=DIR/system_bus_socket
#   scripts/test-services.sh stop DIR     stop exactly what start started
#   scripts/test-services.sh status DIR   exit status 0 while everything runs
#
# Where the system cannot run these services (not root, a package missing),
# start writes the reason to DIR/unavailable and succeeds, so that the tests
# can say why they skip. As root with the packages installed (as in CI), any
# failure to start is an error. Logs stay in DIR after stop.
set -euo pipefail

die() { echo "test-services: $*" >&2; exit 1; }
[[ $# -eq 2 ]] || die "usage: $0 start|stop|status DIR"
command=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
socket=$dir/system_bus_socket
python=/usr/bin/python3 # Debian's, which has python3-dbus and python3-gi
fake_logind=$(cd "$(dirname "$0")/.." && pwd)/tests/services/fake-logind.py
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$socket

now_ms() { date +%s%3N; }
# Polls every 50 ms until the command succeeds or SECONDS pass.
wait_for() {
    local end=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        (($(now_ms) < end)) || return 1
        sleep 0.05
    done
}
# The saved process is alive (not a zombie) and still the one we started.
alive() {
    local pid state
    pid=$(cat "$dir/$1.pid" 2>/dev/null) || return 1
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [[ -n $state && $state != Z ]] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$dir"
}
stop_one() {
    if alive "$1"; then
        local pid
        pid=$(cat "$dir/$1.pid")
        kill -TERM "$pid" 2>/dev/null || true
        wait_for 5 eval "! alive $1" || kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/$1.pid"
}
stop_all() {
    stop_one logind
    local side
    for side in "" near- far-; do
        stop_one "${side}avahi"
        stop_one "${side}namespace" # its links go with it
        stop_one "${side}bus"
    done
    rm -rf "$socket" "$dir/env" "$dir/avahi-run" "$dir/avahi-services" "$dir/near" "$dir/far" \
        "$dir/links-unavailable"
}
started() {
    [[ -e $dir/env ]] && alive bus && alive avahi && alive logind &&
        { [[ -e $dir/links-unavailable ]] || { alive near-avahi && alive far-avahi; }; }
}
unavailable() {
    echo "$*" >"$dir/unavailable"
    echo "test-services: unavailable: $*"
    exit 0
}
# avahi-daemon answers as running on the bus at SOCKET (the main bus's by default).
avahi_running() {
    [[ $(DBUS_SYSTEM_BUS_ADDRESS=unix:path=${1:-$socket} dbus-send --system \
        --print-reply=literal --dest=org.freedesktop.Avahi / \
        org.freedesktop.Avahi.Server.GetState 2>/dev/null) == "   int32 2" ]]
}

# A bus that calls itself the system bus, open to everybody.
start_bus() { # NAME FOLDER SOCKET
    cat >"$2/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$3</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    ((${#3} < 100)) || die "the folder's path is too long for a socket: $3"
    dbus-daemon --config-file="$2/bus.conf" --fork --nosyslog --print-pid=3 3>"$dir/$1.pid" \
        </dev/null >"$2/bus.log" 2>&1 || die "dbus-daemon did not start: $(cat "$2/bus.log")"
}

# A network and mount namespace held open by a sleeping process: lo up,
# IPv6 addresses usable at once (no duplicate address detection) and kept
# while their link is down, and avahi-daemon's fixed folder and the host's
# services replaced by FOLDER's.
start_namespace() { # NAME FOLDER
    mkdir -p /run/avahi-daemon "$2/avahi-run" "$2/avahi-services"
    unshare -n -m --propagation private bash -c '
        set -e
        echo $$ >"$1"
        ip link set lo up
        sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 \
            net.ipv6.conf.all.keep_addr_on_down=1 net.ipv6.conf.default.keep_addr_on_down=1 2>/dev/null || true
        mount --bind "$2/avahi-run" /run/avahi-daemon
        if [ -d /etc/avahi/services ]; then mount --bind "$2/avahi-services" /etc/avahi/services; fi
        exec -a "ondara-test-namespace:$2" sleep infinity' _ "$dir/$1.pid" "$2" \
        </dev/null >"$2/namespace.log" 2>&1 &
    wait_for 5 alive "$1" || die "no network namespace: $(cat "$2/namespace.log")"
}

avahi_configuration() { # FOLDER HOST-NAME INTERFACES USE-IPV6 [BROWSE-DOMAINS]
    cat >"$1/avahi.conf" <<EOF
[server]
host-name=$2
domain-name=local
${5:+browse-domains=$5}
use-ipv4=yes
use-ipv6=$4
allow-interfaces=$3
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
}
# avahi-daemon with FOLDER's configuration, on the bus at SOCKET, inside the
# namespace held by NAMESPACE (or in the host's, without one).
start_avahi() { # NAME NAMESPACE FOLDER SOCKET
    local enter=()
    [[ -z $2 ]] || enter=(nsenter -t "$(cat "$dir/$2.pid")" -n -m)
    "${enter[@]}" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$4" \
        sh -c 'echo $$ >"$1"; shift; exec "$@"' _ "$dir/$1.pid" \
        avahi-daemon -f "$3/avahi.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
        </dev/null >"$3/avahi.log" 2>&1 &
}

# Runs a command in the network namespace of SIDE; any failure is fatal.
on_side() { # SIDE COMMAND...
    local side=$1
    shift
    nsenter -t "$(cat "$dir/$side-namespace.pid")" -n "$@" || die "on the $side side: $* failed"
}
# The two computers and their links; false when no veth link can be made.
start_links() {
    local side link
    for side in near far; do
        mkdir -p "$dir/$side"
        start_bus "$side-bus" "$dir/$side" "$dir/$side/system_bus_socket"
        start_namespace "$side-namespace" "$dir/$side"
    done
    for link in 0 1; do
        nsenter -t "$(cat "$dir/near-namespace.pid")" -n ip link add "l$link" type veth \
            peer name "r$link" netns "$(cat "$dir/far-namespace.pid")" 2>"$dir/near/links.log" ||
            return 1
        on_side near ip link set "l$link" up
        on_side near ip addr add "10.77.$link.2/24" dev "l$link"
        on_side near ip -6 addr add "fd77:$link::2/64" dev "l$link" nodad
        on_side far ip link set "r$link" up
        on_side far ip addr add "10.77.$link.1/24" dev "r$link"
        on_side far ip -6 addr add "fd77:$link::1/64" dev "r$link" nodad
    done
    avahi_configuration "$dir/near" ondara-near l0,l1 yes
    avahi_configuration "$dir/far" ondara-far r0,r1 yes
    for side in near far; do
        start_avahi "$side-avahi" "$side-namespace" "$dir/$side" "$dir/$side/system_bus_socket"
    done
}

start_all() {
    rm -f "$dir/unavailable" "$dir/links-unavailable"
    (($(id -u) == 0)) || unavailable "needs root (a network namespace and avahi-daemon's own folders)"
    local tool
    for tool in dbus-daemon dbus-send avahi-daemon unshare nsenter ip; do
        command -v "$tool" >/dev/null || unavailable "$tool is not installed (scripts/setup.sh installs it)"
    done
    "$python" -c 'import dbus, gi' 2>/dev/null || unavailable "python3-dbus or python3-gi is not installed"

    # 1. The bus.
    start_bus bus "$dir" "$socket"

    # 2. avahi-daemon on lo only. Its pid file and socket have fixed paths,
    # so it gets its own /run/avahi-daemon (and no services of the host)
    # in a namespace of its own, held open by a sleeping process. Then the
    # two computers on their links, if veth links can be made.
    avahi_configuration "$dir" ondara-test lo no ondara-test.example
    local links=false
    if unshare -n -m --propagation private true 2>/dev/null; then
        start_namespace namespace "$dir"
        start_avahi avahi namespace "$dir" "$socket"
        if start_links; then
            links=true
        else
            echo "no veth link can be made: $(cat "$dir/near/links.log")" >"$dir/links-unavailable"
        fi
    else
        echo "no network namespace can be made" >"$dir/links-unavailable"
        # No namespaces here (a restricted container): share the host's,
        # which works while no other avahi-daemon runs.
        if [[ -e /run/avahi-daemon/pid ]] && kill -0 "$(cat /run/avahi-daemon/pid)" 2>/dev/null; then
            die "another avahi-daemon runs and no network namespace can be made"
        fi
        start_avahi avahi "" "$dir" "$socket"
    fi

    # 3. The logind stand-in starts while the avahi-daemons probe their host names.
    sh -c 'echo $$ >"$1/logind.pid"; shift; exec "$@"' _ "$dir" "$python" "$fake_logind" "$dir" \
        </dev/null >"$dir/fake-logind.log" 2>&1 &

    wait_for 10 avahi_running || die "avahi-daemon is not running: $(tail -5 "$dir/avahi.log")"
    if $links; then
        local side
        for side in near far; do
            wait_for 10 avahi_running "$dir/$side/system_bus_socket" ||
                die "the $side avahi-daemon is not running: $(tail -5 "$dir/$side/avahi.log")"
        done
    fi
    wait_for 10 grep -qx ready "$dir/fake-logind.log" ||
        die "the logind stand-in did not start: $(cat "$dir/fake-logind.log")"
    echo "export DBUS_SYSTEM_BUS_ADDRESS='$DBUS_SYSTEM_BUS_ADDRESS'" >"$dir/env.new"
    mv "$dir/env.new" "$dir/env"
    echo "test-services: started in $dir"
}

case $command in
start)
    if started; then
        echo "test-services: already running in $dir"
        exit 0
    fi
    stop_all
    trap 'status=$?; ((status == 0)) || stop_all; exit $status' EXIT
    start_all
    ;;
stop)
    stop_all
    echo "test-services: stopped"
    ;;
status)
    started
    ;;
*) die "unknown command $command" ;;
esac
