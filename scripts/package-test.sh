#!/usr/bin/env bash
# Builds the Debian packages of a build folder with CPack, checks them with lintian, installs them
# with dpkg on this machine, runs mirelo --help and mirelo-cli --help, starts the server as its
# service runs it (with systemd's unit: the same command line and user, only on a free loopback
# port) and signs in to it, then removes the packages again.
#
#   scripts/package-test.sh [BUILD_DIR]      (default build/default; needs root)
#
# Exit 77 (skipped) when it is not root, when dpkg or lintian is missing, or when Mirelo is
# installed already: an installation that is there is never touched.
set -euo pipefail

cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)

skip() {
    echo "package-test: SKIP: $*"
    exit 77
}
fail() {
    echo "package-test: FAIL: $*" >&2
    exit 1
}
step() { echo "package-test: $*"; }

[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for tool in dpkg dpkg-deb cpack lintian setpriv; do
    command -v "$tool" > /dev/null || skip "$tool is missing (bash scripts/setup.sh installs it)"
done
[ -f "$build/CPackConfig.cmake" ] || fail "$build has no CPackConfig.cmake (configure it first)"

# One run at a time on a machine: dpkg would refuse the second anyway, half-way through.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9> "$lock_dir/mirelo-package-test.lock"
flock -w 600 9 || fail "another package test holds the lock"

for pkg in mirelo mirelo-server; do
    if dpkg-query -W -f='${Status}' "$pkg" 2> /dev/null | grep -q 'installed'; then
        skip "the package $pkg is installed on this machine"
    fi
done
[ -e /var/lib/mirelo ] && skip "/var/lib/mirelo exists: the data of an earlier installation"
user_existed=0
getent passwd mirelo > /dev/null && user_existed=1

tmp=$(mktemp -d)
server_pid=
installed=0
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
    if [ "$installed" -eq 1 ]; then
        dpkg --purge mirelo mirelo-server > /dev/null 2>&1 || true
    fi
    # What the test made and the packages leave on purpose (the data and the user).
    rm -rf /var/lib/mirelo
    if [ "$user_existed" -eq 0 ] && getent passwd mirelo > /dev/null; then
        deluser --quiet --system mirelo > /dev/null 2>&1 || true
    fi
    if getent group mirelo > /dev/null && [ "$user_existed" -eq 0 ]; then
        delgroup --quiet --system mirelo > /dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

step "cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
version=$(grep -m1 'CPACK_PACKAGE_VERSION ' "$build/CPackConfig.cmake" | sed 's/.*"\(.*\)".*/\1/')
arch=$(dpkg --print-architecture)
app_deb=$tmp/pkg/mirelo_${version}_${arch}.deb
server_deb=$tmp/pkg/mirelo-server_${version}_${arch}.deb
[ -f "$app_deb" ] && [ -f "$server_deb" ] || fail "cpack wrote $(ls "$tmp/pkg"/*.deb 2> /dev/null)"

step "what the packages hold and need"
dpkg-deb -c "$app_deb" > "$tmp/app.list"
dpkg-deb -c "$server_deb" > "$tmp/server.list"
for f in ./usr/bin/mirelo ./usr/bin/mirelo-cli ./usr/share/applications/org.mirelo.Mirelo.desktop \
    ./usr/share/metainfo/org.mirelo.Mirelo.metainfo.xml ./usr/share/mirelo/samples/divers/examList.json; do
    grep -q " $f\$" "$tmp/app.list" || fail "mirelo holds no $f"
done
for f in ./usr/bin/mirelo-server ./lib/systemd/system/mirelo-server.service ./etc/default/mirelo-server; do
    grep -q " $f\$" "$tmp/server.list" || fail "mirelo-server holds no $f"
done
grep -q 'mirelo-server' "$tmp/app.list" && fail "mirelo holds a file of the server"
app_depends=$(dpkg-deb -f "$app_deb" Depends)
server_depends=$(dpkg-deb -f "$server_deb" Depends)
for lib in libqt6widgets6 libqt6network6 libqt6svg6 libc6; do
    [[ "$app_depends" == *"$lib"* ]] || fail "mirelo does not depend on $lib: $app_depends"
done
for lib in libqt6network6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql adduser; do
    [[ "$server_depends" == *"$lib"* ]] || fail "mirelo-server does not depend on $lib: $server_depends"
done
[[ "$server_depends" == *libqt6widgets6* ]] && fail "mirelo-server depends on the widgets library"

step "lintian"
lintian --fail-on error "$app_deb" "$server_deb" 2>&1 |
    grep -v 'running with root privileges' | tee "$tmp/lintian.log" || true
grep -q '^E:' "$tmp/lintian.log" && fail "lintian reports errors"

step "dpkg -i"
installed=1
dpkg -i "$app_deb" "$server_deb" > "$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -i failed"; }
grep -q 'accounts and passwords are in /var/lib/mirelo/demo-accounts.txt' "$tmp/dpkg.log" ||
    { cat "$tmp/dpkg.log" >&2; fail "the first install wrote no demo data set"; }

step "the installed commands"
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
# Read whole: grep -q leaves at its match, and a longer help would then die of a broken pipe.
"${nodisplay[@]}" mirelo --help > "$tmp/help.txt" && grep -q '^Usage: mirelo' "$tmp/help.txt" || fail "mirelo --help"
[ "$(command -v mirelo)" = /usr/bin/mirelo ] || fail "mirelo is not /usr/bin/mirelo"
"${nodisplay[@]}" mirelo-cli --help > "$tmp/cli-help.txt" && grep -q 'patient ID PASSWORD' "$tmp/cli-help.txt" ||
    fail "mirelo-cli --help"

step "the system user and the data folder"
getent passwd mirelo | grep -q ':/var/lib/mirelo:' || fail "no system user mirelo with its home in /var/lib/mirelo"
uid=$(id -u mirelo)
[ "$uid" -lt 1000 ] || fail "mirelo is not a system user (uid $uid)"
[ "$(stat -c '%U:%G %a' /var/lib/mirelo)" = "mirelo:mirelo 700" ] ||
    fail "/var/lib/mirelo is $(stat -c '%U:%G %a' /var/lib/mirelo)"
[ -f /var/lib/mirelo/mirelo.sqlite ] || fail "init wrote no mirelo.sqlite"
[ "$(stat -c '%U %a' /var/lib/mirelo/mirelo.sqlite)" = "mirelo 600" ] ||
    fail "mirelo.sqlite is $(stat -c '%U %a' /var/lib/mirelo/mirelo.sqlite)"
open=$(find /var/lib/mirelo -perm /077 | head -5)
[ -z "$open" ] || fail "files of the data folder that others may read: $open"
[ "$(stat -c '%U %a' /var/lib/mirelo/demo-accounts.txt)" = "root 600" ] ||
    fail "the accounts file is $(stat -c '%U %a' /var/lib/mirelo/demo-accounts.txt)"

step "the service unit"
unit=/lib/systemd/system/mirelo-server.service
if command -v systemd-analyze > /dev/null; then
    systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
fi
for option in NoNewPrivileges=yes PrivateTmp=yes ProtectSystem=strict ProtectHome=yes \
    'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6' User=mirelo StateDirectoryMode=0700; do
    grep -qx "$option" "$unit" || fail "the unit lacks $option"
done

step "the server as the service runs it"
# The unit's own command line and user, its options file read as systemd reads it (VAR="value"
# lines); only the address changes, to a free loopback port, given last so that it wins.
run_user=$(sed -n 's/^User=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
env_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
MIRELO_SERVER_OPTIONS=
# shellcheck disable=SC1090
[ -f "$env_file" ] && . "$env_file"
command_line=${exec_start//\$MIRELO_SERVER_OPTIONS/$MIRELO_SERVER_OPTIONS}
read -r -a argv <<< "$command_line"
log=$tmp/server.log
(umask 077 && exec setpriv --reuid="$run_user" --regid="$run_user" --clear-groups --no-new-privs \
    "${argv[@]}" --listen 127.0.0.1:0 > "$log" 2>&1) &
server_pid=$!
for _ in $(seq 1 300); do
    grep -q '^listening' "$log" 2> /dev/null && break
    kill -0 "$server_pid" 2> /dev/null || { cat "$log" >&2; fail "the server stopped"; }
    sleep 0.1
done
address=$(sed -n 's|^listening http://||p' "$log")
[ -n "$address" ] || { cat "$log" >&2; fail "the server did not say where it listens"; }
owner=$(ps -o user= -p "$(pgrep -P "$server_pid" -x mirelo-server || echo "$server_pid")" | tr -d ' ')
[ "$owner" = "$run_user" ] || fail "the server runs as $owner, not $run_user"
password=$(awk '$3 == "dr.valmont" { print $4 }' /var/lib/mirelo/demo-accounts.txt)
[ -n "$password" ] || fail "the accounts file names no dr.valmont"
"${nodisplay[@]}" mirelo-cli --scheme http --server "$address" doctor dr.valmont "$password" > "$tmp/signin.json" ||
    fail "mirelo-cli could not sign in to the installed server"
grep -q '"RET_OK"' "$tmp/signin.json" || fail "the sign-in was refused: $(head -c 400 "$tmp/signin.json")"
grep -q "$password" "$tmp/signin.json" && fail "mirelo-cli printed the password"
"${nodisplay[@]}" mirelo-cli --scheme http --server "$address" search doctor dr.valmont "$password" > "$tmp/search.json" ||
    fail "mirelo-cli could not search the installed server"
grep -q '"m_sNumeroExamen"' "$tmp/search.json" || fail "the search found no exam"
kill "$server_pid"
wait "$server_pid" 2> /dev/null || true
server_pid=

step "dpkg --purge"
dpkg --purge mirelo mirelo-server > "$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log" >&2; fail "dpkg --purge failed"; }
installed=0
for f in /usr/bin/mirelo /usr/bin/mirelo-cli /usr/bin/mirelo-server "$unit" /etc/default/mirelo-server \
    /usr/share/mirelo /usr/share/applications/org.mirelo.Mirelo.desktop; do
    [ -e "$f" ] && fail "$f is still there after the purge"
done
[ -f /var/lib/mirelo/mirelo.sqlite ] || fail "the purge removed the server's data"
step "ok"
