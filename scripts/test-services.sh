#!/usr/bin/env bash
# Starts and stops what the service tests need, without systemd: a private
# D-Bus system bus, a real avahi-daemon on the loopback interface (inside a
# network and mount namespace of its own where the system allows one), and
# a stand-in for systemd-logind (tests/services/fake-logind.py).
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
    stop_one avahi
    stop_one namespace
    stop_one bus
    rm -rf "$socket" "$dir/env" "$dir/avahi-run" "$dir/avahi-services"
}
started() {
    [[ -e $dir/env ]] && alive bus && alive avahi && alive logind
}
unavailable() {
    echo "$*" >"$dir/unavailable"
    echo "test-services: unavailable: $*"
    exit 0
}
avahi_running() {
    [[ $(dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / \
        org.freedesktop.Avahi.Server.GetState 2>/dev/null) == "   int32 2" ]]
}

start_all() {
    rm -f "$dir/unavailable"
    (($(id -u) == 0)) || unavailable "needs root (a network namespace and avahi-daemon's own folders)"
    local tool
    for tool in dbus-daemon dbus-send avahi-daemon unshare nsenter ip; do
        command -v "$tool" >/dev/null || unavailable "$tool is not installed (scripts/setup.sh installs it)"
    done
    "$python" -c 'import dbus, gi' 2>/dev/null || unavailable "python3-dbus or python3-gi is not installed"
    ((${#socket} < 100)) || die "the folder's path is too long for a socket: $socket"

    # 1. A bus that calls itself the system bus, open to everybody.
    cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$dir/bus.conf" --fork --nosyslog --print-pid=3 3>"$dir/bus.pid" \
        </dev/null >"$dir/bus.log" 2>&1 || die "dbus-daemon did not start: $(cat "$dir/bus.log")"

    # 2. avahi-daemon on lo only. Its pid file and socket have fixed paths,
    # so it gets its own /run/avahi-daemon (and no services of the host)
    # in a namespace of its own, held open by a sleeping process.
    cat >"$dir/avahi.conf" <<EOF
[server]
host-name=ondara-test
domain-name=local
browse-domains=ondara-test.example
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
    local avahi=(avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title)
    if unshare -n -m --propagation private true 2>/dev/null; then
        mkdir -p /run/avahi-daemon "$dir/avahi-run" "$dir/avahi-services"
        unshare -n -m --propagation private bash -c '
            set -e
            echo $$ >"$1/namespace.pid"
            ip link set lo up
            mount --bind "$1/avahi-run" /run/avahi-daemon
            if [ -d /etc/avahi/services ]; then mount --bind "$1/avahi-services" /etc/avahi/services; fi
            exec -a "ondara-test-namespace:$1" sleep infinity' _ "$dir" </dev/null >"$dir/namespace.log" 2>&1 &
        wait_for 5 alive namespace || die "no network namespace: $(cat "$dir/namespace.log")"
        nsenter -t "$(cat "$dir/namespace.pid")" -n -m sh -c 'echo $$ >"$1/avahi.pid"; shift; exec "$@"' \
            _ "$dir" "${avahi[@]}" </dev/null >"$dir/avahi.log" 2>&1 &
    else
        # No namespaces here (a restricted container): share the host's,
        # which works while no other avahi-daemon runs.
        if [[ -e /run/avahi-daemon/pid ]] && kill -0 "$(cat /run/avahi-daemon/pid)" 2>/dev/null; then
            die "another avahi-daemon runs and no network namespace can be made"
        fi
        sh -c 'echo $$ >"$1/avahi.pid"; shift; exec "$@"' _ "$dir" "${avahi[@]}" \
            </dev/null >"$dir/avahi.log" 2>&1 &
    fi

    # 3. The logind stand-in starts while avahi-daemon probes its host name.
    sh -c 'echo $$ >"$1/logind.pid"; shift; exec "$@"' _ "$dir" "$python" "$fake_logind" "$dir" \
        </dev/null >"$dir/fake-logind.log" 2>&1 &

    wait_for 10 avahi_running || die "avahi-daemon is not running: $(tail -5 "$dir/avahi.log")"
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
