#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (as root), installs the
# page's npm packages and builds the project into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

# System packages, from Debian only.
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libfreetype-dev libbrotli-dev
  libboost-dev                      # Asio and Beast: the local file server
  libcurl4-openssl-dev libssl-dev   # HTTP(S) and the voice service's WebSocket over TLS
  libgtk-3-dev libwebkit2gtk-4.1-dev  # the window shell
  libsecret-1-dev                   # the Groq API key in the desktop keyring (Secret Service)
  dbus gnome-keyring libsecret-tools  # tests of the keyring: a private session bus and keyring, secret-tool
  xvfb xauth webkit2gtk-driver       # tests of the real window
  python3 python3-fonttools         # fixture fonts for the tests
  espeak-ng                         # speech for the tests of transcription and dubbing
  locales                           # a comma-decimal locale for the tests of number formatting
  clang libclang-rt-14-dev          # libFuzzer and the sanitizers' runtimes
  ffmpeg                            # ffmpeg and ffprobe: probing and export
  chromium                          # browser tests (driven by playwright-core)
  python3-fonttools fontconfig      # scripts/collect_fonts.py; fontconfig maps Arial
  fonts-inter fonts-liberation2 fonts-noto-core fonts-open-sans fonts-roboto-unhinted  # caption fonts
  fonts-noto-color-emoji            # the emoji of the preset cards
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "Node.js 20.19 or later is needed to build the page; this machine has $(node --version)." >&2
  exit 1
fi

# The page's packages, exactly as locked; skipped when the lock has not changed.
stamp=node_modules/.kavri-lock-sha256
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$lock_sum" ]]; then
  npm ci --no-audit --no-fund
  echo "$lock_sum" >"$stamp"
fi

# whisper-cli for local transcription, from the sources in the npm packages;
# built once per machine into a cache outside the clone.
bash scripts/build_whisper_cli.sh

cmake -S . -B build -G Ninja "$@"
cmake --build build
