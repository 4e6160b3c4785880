#!/usr/bin/env bash
# Sets everything up, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ -x build/bin/kavri-rozivorev-pro ]]; then
  exec build/bin/kavri-rozivorev-pro
fi
echo "The window application is not part of this build yet; starting the backend host" >&2
echo "(JSON lines on stdin, e.g. {\"id\":1,\"cmd\":\"detect_gpu\",\"args\":{}})." >&2
exec build/bin/kavri-host
