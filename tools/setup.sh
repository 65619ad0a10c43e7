#!/usr/bin/env bash
# Installs the Debian packages the project needs and, for the tests, the locales they switch
# between. Idempotent and quiet when everything is already there.
#
#   setup.sh run          what building and running the calculator need (run-calculator.sh)
#   setup.sh [test]       that and everything the tests, benchmarks and packaging checks need
#   setup.sh --print MODE the packages of MODE, one a line, installing nothing
set -euo pipefail

# Each package once: in the run group if building or running the calculator needs it, else in
# the test group, under a line that says what it serves.

# The run group: building and running the calculator.
run_packages=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # windows
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libx11-dev libfontconfig-dev
  fonts-dejavu-core
  fonts-liberation
  # Qt's own set-up steps that the start-up helper runs before QApplication: its locale, and
  # handing the launch's id to the X11 platform
  qt6-base-private-dev
  # the windows as a native Wayland client, on a Wayland desktop without XWayland
  qt6-wayland
)
# The test group: only the tests, benchmarks and packaging checks (a new test tool goes here).
test_packages=(
  # the checks' toolchain: git lists the sources to format; libclang-rt-dev is the sanitizer
  # and libFuzzer runtime of the clang that `clang` installs (both come from Debian's default
  # LLVM version, so they always match)
  git clang clang-tidy clang-format libclang-rt-dev
  # GCC's sanitizer runtimes for the asan and tsan presets (g++ depends on them today)
  libasan8 libubsan1 liblsan0 libtsan2
  # engine tests and benchmarks
  googletest libgtest-dev libbenchmark-dev
  # the start-up and click benchmarks: their X probe (damage reports, synthetic clicks)
  # and the click benchmark's look at the windows
  libxdamage-dev libxtst-dev python3-xlib
  # a headless Wayland compositor to test the windows as a Wayland client on
  weston
  # window tests: a real X server, a person-like mouse, screenshots, accessibility, and
  # xrandr to split the server's screen into monitors
  xvfb xauth xdotool x11-utils imagemagick at-spi2-core dbus dbus-x11 x11-xserver-utils
  python3 python3-gi gir1.2-atspi-2.0
  # the faces test: DejaVu Sans's oblique styles, which lack a character its upright one has
  fonts-dejavu-extra
  # the window managers the windows are tried under
  openbox xfwm4 icewm mutter
  # tests only: KDE Plasma's window manager with its Breeze frames, and GNOME's older one
  kwin-x11 kwin-style-breeze metacity
  # the tiling window managers, i3 on X11 and sway (headless, with Xwayland, the wallpaper of
  # its stock configuration), and sway's screenshots and a keyboard for it
  i3-wm sway swaybg sway-backgrounds xwayland grim wtype
  # a blind user's run: Debian's screen reader with its speech (to ALSA's null device)
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng python3-speechd dbus-bin
  # drawing the pictures and icons (tools/draw-assets.py), which the asset test redraws
  python3-pil
  # locales the tests switch between
  locales
  # packaging and desktop integration checks
  dpkg-dev file desktop-file-utils appstream lintian man-db
)
locales_needed=(de_DE.UTF-8 en_US.UTF-8 ps_AF.UTF-8)

usage() {
  echo "usage: $0 [--print] [run|test]" >&2
  exit 2
}
print=no
if [ "${1:-}" = --print ]; then
  print=yes
  shift
fi
mode=${1:-test}
[ $# -le 1 ] || usage
case $mode in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) usage ;;
esac
if [ "$print" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Wait for another apt or dpkg run to finish instead of failing on its lock.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  as_root apt-get "${wait_lock[@]}" update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

# The program itself uses whatever locale its user has; only the tests need these.
[ "$mode" = test ] || exit 0
have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
new_locale=no
for l in "${locales_needed[@]}"; do
  norm=$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  if ! grep -qx "$norm" <<<"$have_locales"; then
    as_root sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    new_locale=yes
  fi
done
if [ "$new_locale" = yes ]; then
  echo "setup: generating locales ${locales_needed[*]}"
  as_root locale-gen >/dev/null
fi
