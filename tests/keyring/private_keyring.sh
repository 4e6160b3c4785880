#!/usr/bin/env bash
# Runs a command in a private D-Bus session bus of its own, with a private
# home, so that tests of the secret store never touch the user's keyring:
#
#   private_keyring.sh unlocked COMMAND...  gnome-keyring-daemon serving a fresh
#                                           keyring, unlocked with a test password
#   private_keyring.sh unusable COMMAND...  gnome-keyring-daemon with no keyring it
#                                           may use: none exists, and without a
#                                           display it cannot ask for one, so it
#                                           refuses to keep anything
#   private_keyring.sh absent COMMAND...    a session bus on which no Secret Service
#                                           runs or can be started
#
# The command sees DBUS_SESSION_BUS_ADDRESS of that bus and KAVRI_KEYRING_CASE
# naming the case; the command's status is the script's. Bus, daemon and home
# are gone when the script ends.
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
  # Inside dbus-run-session: start the keyring, run the command, stop the keyring.
  shift
  daemon=
  if [[ $KAVRI_KEYRING_CASE == unlocked ]]; then
    printf '%s' 'kavri-test-password' |
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    daemon=$!
  elif [[ $KAVRI_KEYRING_CASE == unusable ]]; then
    gnome-keyring-daemon --foreground --components=secrets >/dev/null </dev/null &
    daemon=$!
  fi
  if [[ -n $daemon ]]; then
    owned=
    for _ in $(seq 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
          string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        owned=1
        break
      fi
      kill -0 "$daemon" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -z $owned ]]; then
      echo "private_keyring.sh: gnome-keyring-daemon did not take the Secret Service's name" >&2
      kill "$daemon" 2>/dev/null || true
      exit 1
    fi
  fi
  status=0
  "$@" || status=$?
  if [[ -n $daemon ]]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  exit "$status"
fi

case=${1:-}
case $case in
  unlocked | unusable | absent) shift ;;
  *)
    echo "usage: $0 unlocked|unusable|absent COMMAND..." >&2
    exit 2
    ;;
esac
if (($# == 0)); then
  echo "usage: $0 unlocked|unusable|absent COMMAND..." >&2
  exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "private_keyring.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/kavri-keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home/data" "$root/home/config" "$root/home/cache" "$root/runtime"
chmod 700 "$root/runtime"

# Set before the bus starts: the daemons it starts on demand take its environment.
export HOME="$root/home"
export XDG_DATA_HOME="$root/home/data" XDG_CONFIG_HOME="$root/home/config" XDG_CACHE_HOME="$root/home/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export KAVRI_KEYRING_CASE=$case
# No display: nothing may show a prompt, and nothing may autolaunch another bus.
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

config=()
if [[ $case == absent ]]; then
  # A session bus with no service directories, so none can be started on demand.
  cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  config=(--config-file="$root/bus.conf")
fi

# dbus-daemon's complaint that it may not raise its file limit is noise here.
status=0
dbus-run-session "${config[@]}" -- bash "$0" --inside "$@" 2> >(grep -v 'Failed to set fd limit' >&2) || status=$?
exit "$status"
