#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ clang libclang-rt-14-dev lld python3 pkg-config
  # runtime dependencies
  zlib1g-dev libjpeg62-turbo-dev libfreetype-dev libicu-dev libharfbuzz-dev
  # desktop front-end
  qt6-base-dev libqscintilla2-qt6-dev
  # fonts packed into the font pack at build time
  fonts-noto-core fonts-noto-cjk fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-freefont-ttf
  python3-fonttools
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb
  # the stacks of a child process that a test kills for overstaying its bound
  gdb
  # the end-to-end test: real input through XTest on a virtual X server
  libxtst-dev xauth openbox
  # installing: update-desktop-database registers the desktop entry's link
  # scheme; the install test validates the entry and opens links with gio and
  # with xdg-open, its handler chosen by xdg-mime
  desktop-file-utils libglib2.0-bin xdg-utils
  # cjpeg, for the demo site's photograph and the JPEG test fixtures
  libjpeg-turbo-progs
  # real servers the network interoperability tests start on loopback
  lighttpd tinyproxy microsocks squid
  # peers linked into benchmark programs only
  libexpat1-dev libxml2-dev libpugixml-dev libpng-dev libspng-dev libgif-dev libssl-dev libpixman-1-dev
  libcurl4-openssl-dev librsvg2-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
