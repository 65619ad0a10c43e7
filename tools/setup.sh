#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with, and the
# locales the tests switch between. Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  # toolchain; libclang-rt-dev is the sanitizer and libFuzzer runtime of the clang that
  # `clang` installs (both come from Debian's default LLVM version, so they always match)
  g++ cmake ninja-build pkg-config git clang clang-tidy clang-format libclang-rt-dev
  # engine tests and benchmarks
  googletest libgtest-dev libbenchmark-dev
  # the start-up and click benchmarks: their X probe (damage reports, synthetic clicks)
  # and the click benchmark's look at the windows
  libx11-dev libxdamage-dev libxtst-dev python3-xlib
  # windows
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libfontconfig-dev fonts-dejavu-core
  fonts-liberation
  # the windows as a native Wayland client, and a headless compositor to test that on
  qt6-wayland weston
  # window tests: a real X server, a person-like mouse, screenshots, accessibility, and
  # xrandr to split the server's screen into monitors
  xvfb xauth xdotool x11-utils imagemagick at-spi2-core dbus dbus-x11 x11-xserver-utils
  # switching Qt's accessibility on without a screen reader, for the readout's event test
  qt6-base-private-dev
  python3 python3-gi gir1.2-atspi-2.0 python3-xlib
  # the window managers the windows are tried under
  openbox xfwm4 icewm mutter
  # a blind user's run: Debian's screen reader with its speech (to ALSA's null device)
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng python3-speechd dbus-bin
  # drawing the pictures and icons (tools/draw-assets.py)
  python3-pil
  # locales the tests switch between
  locales
  # packaging and desktop integration checks
  dpkg-dev file desktop-file-utils appstream lintian man-db
)
locales_needed=(de_DE.UTF-8 en_US.UTF-8 ps_AF.UTF-8)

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
