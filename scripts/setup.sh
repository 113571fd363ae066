#!/usr/bin/env bash
# Installs everything the project builds, tests and runs with (Debian 12).
# Idempotent: when every package is present apt is not touched at all.
#   scripts/setup.sh            what building, testing and running need
#   scripts/setup.sh --bench    also what only the benchmarks in bench/ need
#                               (the bench scripts call it themselves)
#   scripts/setup.sh --fuzz     also clang and its sanitizer and libFuzzer runtimes
#                               (scripts/fuzz.sh and scripts/test.sh --asan/--tsan)
#   scripts/setup.sh --tools    also what the code survey scripts/unreached.py reads with
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain (python3: the layering check scripts/check-layers.py; clang: the
  # check that the sanitized builds' compiler accepts every source)
  build-essential cmake ninja-build ccache pkg-config git lld python3 clang
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qt6-declarative-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-image-formats-plugins
  qt6-qpa-plugins qt6-wayland libqt6svg6 libqt6sql6-sqlite
  # libraries
  libsqlite3-dev libzip-dev libsecret-1-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xkb-dev libxcb-keysyms1-dev libxcb-shm0-dev
  libxkbcommon-dev libxkbcommon-x11-dev libxtst-dev libxi-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # desktop for tests and end-to-end runs
  xvfb xauth xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils
  openbox trayer xdotool imagemagick xclip
  dbus dbus-x11 gnome-keyring libsecret-tools
  # the accessibility bus the e2e_accessibility suite reads (AT-SPI through
  # GObject introspection, tests/e2e/support/atspi-tree.py)
  at-spi2-core python3-gi gir1.2-atspi-2.0
  # the desktop portal front end and its wlroots and GTK back ends (the
  # portal suite runs the front end against a back end of its own)
  xdg-desktop-portal xdg-desktop-portal-gtk xdg-desktop-portal-wlr
  fonts-dejavu-core
  # the Wayland desktop of the wayland suite (tests/wayland/desktop.sh)
  sway swaybg xwayland grim wtype wl-clipboard pipewire wireplumber
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk qt6-wayland
  # the KDE Plasma desktop of the plasma suite (tests/wayland/plasma-desktop.sh):
  # KWin with XWayland and Mesa's llvmpipe, kded5, plasmashell (panel, tray),
  # KDE's portal back end, Qt 5's Wayland platform for them; wayland-scanner,
  # the client library and plasma-wayland-protocols for the fake-input tool
  kwin-wayland plasma-workspace plasma-desktop kded5 libkf5service-bin xdg-desktop-portal-kde
  libgl1-mesa-dri qtwayland5 plasma-wayland-protocols libwayland-bin libwayland-dev
  # the GNOME desktop of the gnome suite (tests/wayland/gnome-desktop.sh):
  # the shell with XWayland, its notifications (gjs), the media keys, GNOME's
  # portal, software OpenGL
  gnome-shell gjs gnome-settings-daemon xdg-desktop-portal-gnome
  # application fonts (Inconsolata; IBM Plex Sans comes from npm)
  fonts-inconsolata
)

# Only the benchmarks: the peer they compare with (on Wayland natively, with
# Qt 5's Wayland platform) and a bounded CPU load.
BENCH_PACKAGES=(flameshot qtwayland5 stress-ng)
# Only the fuzz targets and the sanitized test runs.
FUZZ_PACKAGES=(clang llvm libclang-rt-dev)
# Only scripts/unreached.py.
TOOLS_PACKAGES=(universal-ctags)

for arg in "$@"; do
  case "$arg" in
    --bench) PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
    --fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    --tools) PACKAGES+=("${TOOLS_PACKAGES[@]}") ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Other installs on the machine hold dpkg's lock for a while: wait for it.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# JavaScript packages of the renderer pages (only when the lock changed)
for lock in $(git ls-files '*package-lock.json' 2>/dev/null || true); do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
echo "setup: ready"
