#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Skips apt entirely when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev
  libcurl4-openssl-dev libsimdjson-dev libtomlplusplus-dev nlohmann-json3-dev libcpp-httplib-dev
  libcairo2-dev libpango1.0-dev libsdl2-dev libmpv-dev ffmpeg
  libjpeg62-turbo-dev libpng-dev libwebp-dev librlottie-dev libicu-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus libssl-dev openssl
  libprotobuf-dev protobuf-compiler libavahi-client-dev avahi-daemon
  fonts-noto-core fonts-noto-ui-core fonts-noto-color-emoji
  xvfb xauth libgtest-dev libgmock-dev libbenchmark-dev
  libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev libwpe-1.0-dev libwayland-dev
  libegl-mesa0 libgl1-mesa-dri
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-alsa gstreamer1.0-pulseaudio
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
