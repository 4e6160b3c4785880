#!/usr/bin/env bash
# Start-up of the real program to a painted page, under Xvfb: the time from
# starting the process until the page has loaded and painted two frames
# (the program ends itself then, on a test-only opt-in). Prints the median of
# the runs; the baseline is a plain GTK program that opens a window and quits,
# started the same way, so the figure reads against what any window costs here.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/bin/kavri-rozivorev-pro
runs=${RUNS:-10}
[[ -x $app ]] || { echo "build first: $app is missing" >&2; exit 1; }

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r display <&3
export DISPLAY=":$display"
data=$(mktemp -d)
trap 'rm -rf "$data"; kill "$xvfb" 2>/dev/null || true' EXIT
export XDG_DATA_HOME=$data XDG_CACHE_HOME=$data/cache KAVRI_AUTOMATION=1 KAVRI_QUIT_AFTER_FIRST_PAINT=1

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
time_ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(((e - s) / 1000000)); }

"$app" >/dev/null 2>&1 || true  # first run warms the disk cache
app_ms=$(for _ in $(seq "$runs"); do time_ms "$app"; done | median)
gtk_ms=$(for _ in $(seq "$runs"); do time_ms /usr/bin/python3 -c 'import gi; gi.require_version("Gtk","3.0"); from gi.repository import Gtk, GLib; w=Gtk.Window(); w.show_all(); GLib.idle_add(Gtk.main_quit); Gtk.main()'; done | median)
echo "cores: $(nproc)"
echo "start-up to painted page: ${app_ms} ms (median of $runs)"
echo "plain GTK window, baseline: ${gtk_ms} ms"
awk -v a="$app_ms" -v b="$gtk_ms" 'BEGIN { if (b > 0) printf "ratio: %.1f\n", a / b }'
