#!/usr/bin/env bash
# Sets everything up, builds, and starts the application in its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No graphical display: start this from a desktop session (X11 or Wayland)," >&2
  echo "or try it on a virtual one: xvfb-run -s '-screen 0 1920x1080x24' build/bin/kavri-rozivorev-pro" >&2
  exit 1
fi
exec build/bin/kavri-rozivorev-pro "$@"
