#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the app need. Idempotent: it
# checks first and only calls apt-get when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qt6-svg-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql nginx-light libqt6svg6 qt6-qpa-plugins
    fonts-dejavu-core tzdata libxml2-utils openssl xvfb xauth
    desktop-file-utils appstream lintian dpkg-dev adduser
    weston qt6-wayland libweston-10-dev libwayland-dev
    libdcmtk-dev libopenjp2-7-dev zlib1g-dev
    dcmtk libgdcm-tools python3
    libcurl4-openssl-dev libturbojpeg0-dev libssl-dev libargon2-dev libsodium-dev
    slapd ldap-utils libldap2-dev
    wrk man-db
    orthanc orthanc-dicomweb
    valgrind
    clang-format-14 clang-tidy-14
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 xdotool dbus-x11
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: every package is installed"
    exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# The tests start the servers they need (PostgreSQL, nginx, Orthanc, slapd) themselves, on loopback; the
# packages must not start the distribution's own services on ports 5432, 80, 8042 and 389 as they
# install. A policy-rc.d that is there already (a container's) is left as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# written by the setup of Mirelo for the time of its install\nexit 101\n' |
        $SUDO tee "$policy" > /dev/null
    $SUDO chmod 0755 "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
fi
# The directory test runs a slapd of its own with its own configuration: the package's is not
# wanted (no database, no questions), and policy-rc.d above keeps its service from starting.
echo "slapd slapd/no_configuration boolean true" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
