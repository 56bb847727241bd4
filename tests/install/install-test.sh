#!/usr/bin/env bash
# install_tree: cmake --install into a temporary prefix, then what a person does with that copy:
# the files are there, the desktop entry and the AppStream metadata validate, --help answers, and
# a demo start of the installed application shows the sample exam exactly as the build tree's
# application does (and unlike a copy of the executable that has no samples beside it).
#
#   install-test.sh BUILD_DIR GRABSCREEN_TOOL
set -euo pipefail

build=$(cd "$1" && pwd)
grab=$2
here=$(cd "$(dirname "$0")" && pwd)
app_id=org.mirelo.Mirelo

tmp=$(mktemp -d)
pids=()
# shellcheck source=../xvfb.sh
. "$here/../xvfb.sh"
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "install_tree: FAIL: $*" >&2
    exit 1
}
step() { echo "install_tree: $*"; }

step "cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$tmp/first" > "$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
if command -v systemd-analyze > /dev/null; then
    # The unit names the server at the prefix it was installed to.
    # and its manual page, which verify looks up (MANPATH: the one of this prefix).
    MANPATH=$tmp/first/share/man systemd-analyze verify "$tmp/first/lib/systemd/system/mirelo-server.service" ||
        fail "systemd-analyze verify"
fi
grep -qx "ExecStart=$tmp/first/bin/mirelo-server serve /var/lib/mirelo \$MIRELO_SERVER_OPTIONS" \
    "$tmp/first/lib/systemd/system/mirelo-server.service" || fail "the unit does not start the installed server"
# The copy is moved before it runs: whatever it finds, it finds relative to itself, never in the
# build tree nor at the prefix it was installed to.
mv "$tmp/first" "$tmp/prefix"
prefix=$tmp/prefix

for f in bin/mirelo bin/mirelo-cli bin/mirelo-server \
    share/mirelo/samples/divers/examList.json \
    share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app_id.svg \
    lib/systemd/system/mirelo-server.service etc/default/mirelo-server \
    share/doc/mirelo/copyright share/doc/mirelo-server/copyright \
    share/doc/mirelo-server/examples/nginx/mirelo-server.conf \
    share/doc/mirelo-server/examples/nginx/mirelo-proxy.conf; do
    [ -e "$prefix/$f" ] || fail "the installation has no $f"
done
step "the manual pages"
for page in mirelo mirelo-cli mirelo-server; do
    man_file=$prefix/share/man/man1/$page.1.gz
    [ -s "$man_file" ] || fail "no manual page $page.1.gz"
    # Its NAME section as whatis and apropos read it, and no warning of the formatter.
    lexgrog "$man_file" > /dev/null || fail "lexgrog cannot read the NAME section of $page.1"
    warnings=$(MANWIDTH=80 man --warnings -l "$man_file" 2>&1 > /dev/null || true)
    [ -z "$warnings" ] || fail "man --warnings on $page.1: $warnings"
    ! zgrep -qE '^(<<<<<<<|=======|>>>>>>>)' "$man_file" || fail "$page.1 holds merge-conflict markers"
done
# Every command and option that mirelo-server --help lists is in its manual page.
man_text=$(zcat "$prefix/share/man/man1/mirelo-server.1.gz" | sed 's/\\-/-/g')
for word in $("$prefix/bin/mirelo-server" --help | grep -oE 'mirelo-server [a-z-]+|--[a-z-]+' | sed 's/^mirelo-server //' | sort -u); do
    grep -qF -- "$word" <<< "$man_text" || fail "mirelo-server.1 does not mention $word"
done
# The nginx files are the tested ones, and nginx takes them (with a certificate of our own).
for f in mirelo-server.conf mirelo-proxy.conf; do
    cmp -s "$here/../../packaging/nginx/$f" "$prefix/share/doc/mirelo-server/examples/nginx/$f" ||
        fail "the installed nginx example $f differs from packaging/nginx/$f"
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ -x "$nginx_bin" ]; then
    ng=$tmp/nginx
    mkdir -p "$ng/tls" "$ng/logs"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=test \
        -keyout "$ng/tls/key.pem" -out "$ng/tls/cert.pem" 2> /dev/null
    sed -e "s|/etc/nginx/tls/images.hospital.example.pem|$ng/tls/cert.pem|" \
        -e "s|/etc/nginx/tls/images.hospital.example.key|$ng/tls/key.pem|" \
        -e "s|/etc/nginx/mirelo-proxy.conf|$prefix/share/doc/mirelo-server/examples/nginx/mirelo-proxy.conf|" \
        -e "s|/var/log/nginx/|$ng/logs/|" \
        "$prefix/share/doc/mirelo-server/examples/nginx/mirelo-server.conf" > "$ng/site.conf"
    printf 'pid %s/nginx.pid;\nerror_log %s/logs/error.log;\nevents {}\nhttp {\n    include %s/site.conf;\n}\n' \
        "$ng" "$ng" "$ng" > "$ng/nginx.conf"
    "$nginx_bin" -t -q -p "$ng/" -c "$ng/nginx.conf" -e "$ng/logs/error.log" > "$tmp/nginx-t.log" 2>&1 ||
        { cat "$tmp/nginx-t.log" >&2; fail "nginx -t refuses the shipped site"; }
    # The access lines carry no query string: the log format names the path alone.
    grep -q 'log_format mirelo' "$ng/site.conf" && ! grep -E "^\s*log_format mirelo" -A2 "$ng/site.conf" | grep -qE '\$request[^_]|\$args|\$query_string|\$request_uri' ||
        fail "the nginx log format would write query strings"
    # A picture asked while no instance answers: nginx's error line about it would carry the
    # request line and the instance's address with the signature; the site's logs hold neither.
    free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
    port=$(free_port)
    down=$(free_port) # nothing listens there: the instance refuses
    sed -e "s|listen 443 ssl http2;|listen 127.0.0.1:$port;|" -e '/listen \[::\]:443/d' \
        -e "s|server 10\.0\.0\.1[0-9]:8080|server 127.0.0.1:$down|" "$ng/site.conf" > "$ng/site-run.conf"
    printf 'pid %s/nginx.pid;\nerror_log %s/logs/error.log;\nevents {}\nhttp {\n    include %s/site-run.conf;\n}\n' \
        "$ng" "$ng" "$ng" > "$ng/nginx-run.conf"
    "$nginx_bin" -p "$ng/" -c "$ng/nginx-run.conf" -e "$ng/logs/error.log" -g 'daemon off;' 2> "$tmp/nginx-run.log" &
    pids+=($!)
    signature=0123456789abcdef0123456789abcdef
    status=000
    for _ in $(seq 50); do
        status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 \
            "http://127.0.0.1:$port/images/exam/1.jpg?expires=99999999999&signature=$signature" || true)
        [ "$status" != 000 ] && break
        sleep 0.1
    done
    [ "$status" = 503 ] || { cat "$tmp/nginx-run.log" >&2; fail "nginx answered $status to a picture with no instance up"; }
    kill "${pids[-1]}" && wait "${pids[-1]}" 2> /dev/null || true
    ! grep -rl "$signature" "$ng/logs" || fail "nginx wrote a picture's signature in $(grep -rl "$signature" "$ng/logs")"
    grep -q ' 502 ' "$ng/logs/mirelo-access.log" ||
        fail "the access line does not show the instance's failure: $(cat "$ng/logs/mirelo-access.log")"
fi

images=$(find "$prefix/share/mirelo/samples/ImagesZorvan" -name '*.jpg' | wc -l)
[ "$images" -eq 120 ] || fail "the installation has $images demo pictures instead of 120"
for size in 16 22 24 32 48 64 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -s "$png" ] || fail "no icon of $size pixels"
    # The PNG header gives the picture's width and height (big-endian, bytes 16 to 23).
    dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
    [ "$dims" = "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] ||
        fail "the icon of $size pixels is not $size x $size ($dims)"
done
for exe in mirelo mirelo-cli mirelo-server; do
    if readelf -d "$prefix/bin/$exe" | grep -Eq 'R(UN)?PATH'; then
        fail "$exe carries a library search path: $(readelf -d "$prefix/bin/$exe" | grep -E 'R(UN)?PATH')"
    fi
done

step "desktop-file-validate and appstreamcli validate"
desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
grep -q '^Name\[fr\]=' "$prefix/share/applications/$app_id.desktop" || fail "the desktop entry has no French name"
grep -q '<summary xml:lang="fr">' "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo has no French summary"

step "--help and --version, without any display"
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
"${nodisplay[@]}" "$prefix/bin/mirelo" --help > "$tmp/help.txt" || fail "mirelo --help exited $?"
grep -q '^Usage: mirelo' "$tmp/help.txt" || fail "mirelo --help printed: $(cat "$tmp/help.txt")"
version=$("${nodisplay[@]}" "$prefix/bin/mirelo" --version)
[[ "$version" =~ ^mirelo\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "mirelo --version printed: $version"
# A mistaken argument gets the usage and status 2, also without any display (not Qt's abort).
for wrong in --bogus "--text-scale 9" "--text-scale" stray; do
    set +e
    # shellcheck disable=SC2086 # the options are meant to split
    "${nodisplay[@]}" "$prefix/bin/mirelo" $wrong > /dev/null 2> "$tmp/wrong.txt"
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "mirelo $wrong without a display: status $status, $(cat "$tmp/wrong.txt")"
    grep -q '^mirelo: ' "$tmp/wrong.txt" || fail "mirelo $wrong printed: $(cat "$tmp/wrong.txt")"
done
grep -q -- '--text-scale FACTOR' "$tmp/help.txt" || fail "mirelo --help does not tell --text-scale"
"${nodisplay[@]}" "$prefix/bin/mirelo-cli" --help > "$tmp/cli-help.txt" || fail "mirelo-cli --help exited $?"
grep -q 'patient ID PASSWORD' "$tmp/cli-help.txt" || fail "mirelo-cli --help printed no commands"
set +e
"${nodisplay[@]}" "$prefix/bin/mirelo-server" > /dev/null 2> "$tmp/server-usage.txt"
status=$?
set -e
[ "$status" -eq 2 ] && grep -q 'usage: mirelo-server init DIR' "$tmp/server-usage.txt" ||
    fail "mirelo-server without arguments: status $status, $(cat "$tmp/server-usage.txt")"

step "a demo start of the installed application under Xvfb"
# The same profile for every run: demo mode, and the study board of the demo exam as the saved
# screen, so that the start shows the sample pictures straight away.
make_profile() {
    mkdir -p "$1"
    cat > "$1/AppSettings.json" <<JSON
{
    "_bBookmarksOnly": true,
    "_bDemoMode": true,
    "_bSSLFirst": false,
    "_iLanguageIndex": 0,
    "_iNbImagesInCache": 2000,
    "_sServerURL": "127.0.0.1"
}
JSON
    cp "$here/demo-board-state.json" "$1/SavedState.json"
}
mkdir -p "$tmp/bare/bin"
cp "$prefix/bin/mirelo" "$tmp/bare/bin/mirelo"

cat > "$tmp/run-all.sh" <<'SH'
#!/usr/bin/env bash
# On the X server: each executable in turn, on a fresh copy of the profile; one picture each.
set -u
grab=$1
shift
status=0
while [ $# -ge 3 ]; do
    exe=$1 profile=$2 out=$3
    shift 3
    MIRELO_DATA_DIR=$profile QT_QPA_PLATFORM=xcb "$exe" > "$out.log" 2>&1 &
    pid=$!
    QT_QPA_PLATFORM=xcb "$grab" grab "$out" 2000 30000 || status=1
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done
exit $status
SH
mkdir -m 0700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
for name in installed build bare; do make_profile "$tmp/profile-$name"; done
start_xvfb 480x800 || fail "Xvfb did not start"
bash "$tmp/run-all.sh" "$grab" \
    "$prefix/bin/mirelo" "$tmp/profile-installed" "$tmp/installed.png" \
    "$build/bin/mirelo" "$tmp/profile-build" "$tmp/build.png" \
    "$tmp/bare/bin/mirelo" "$tmp/profile-bare" "$tmp/bare.png" || fail "a run did not settle on one picture"
stop_xvfb
keep=${MIRELO_INSTALL_TEST_KEEP:-}
if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$tmp"/*.png "$keep"/
fi
colours=$("$grab" colours "$tmp/installed.png")
[ "$colours" -gt 200 ] || fail "the installed application shows a flat screen ($colours colours)"
"$grab" same "$tmp/installed.png" "$tmp/build.png" ||
    fail "the installed application does not show what the build tree's shows"
if "$grab" same "$tmp/installed.png" "$tmp/bare.png"; then
    fail "a copy without samples shows the same screen: the test cannot tell whether samples are found"
fi
step "ok"
