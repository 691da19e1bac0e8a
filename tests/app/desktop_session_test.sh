#!/usr/bin/env bash
# The program on a virtual display with a real window manager (openbox) and a real
# system tray (trayer), as a person's desktop runs it:
# - the main window tells the window manager it cannot be closed, and a close request
#   the window manager sends all the same minimises it instead of doing nothing;
# - the preferences, import and about windows tell it their size is fixed, so it
#   neither resizes nor maximises them;
# - the preferences window comes back where it was moved to after it was closed;
# - the tray icon docks into the tray and names the program when pointed at.
set -euo pipefail
build=$1
source=$2
program=$build/Portulan/bin/portulan

source "$source/tests/support/display_test.sh"
fail_log=$scratch/portulan.log
viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; } # unmapped, or gone
wm_state() { xprop -id "$1" WM_STATE | awk '/window state:/ {print $3}'; }
in_state() { [[ "$(wm_state "$1")" == "$2" ]]; }
# The shown top-level windows of the program titled exactly $1, one id a line.
windows_titled() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null || true; }
# The shown window titled $1 that is at least $2 pixels wide; waits up to 30 seconds.
window_titled() {
  local w
  for _ in $(seq 300); do
    for w in $(windows_titled "$1"); do
      if (($(xwininfo -id "$w" | awk '/Width:/ {print $2}') >= $2)); then
        echo "$w"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
absolute() { xwininfo -id "$1" | awk '/Absolute upper-left [XY]:/ {printf "%s ", $4}'; }
activate() {
  xdotool windowactivate "$1" 2>/dev/null || true
  wait_until active "$1" || fail "window $1 does not become active"
}
active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
has_actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | grep -q '= '; }

# A fixed size is one the window manager knows: the same minimum and maximum in the
# size hints, and neither resizing nor maximising among the actions it allows.
expect_fixed_size() {
  local w=$1 what=$2 hints
  hints=$(xprop -id "$w" WM_NORMAL_HINTS)
  local min max
  min=$(sed -n 's/.*program specified minimum size: //p' <<<"$hints")
  max=$(sed -n 's/.*program specified maximum size: //p' <<<"$hints")
  [[ -n "$max" && "$min" == "$max" ]] ||
    fail "$what: size hints do not fix the size (minimum '$min', maximum '$max')"
  wait_until has_actions "$w" || fail "$what: the window manager set no actions"
  local actions
  actions=$(xprop -id "$w" _NET_WM_ALLOWED_ACTIONS)
  for action in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_RESIZE; do
    [[ "$actions" != *"$action"* ]] || fail "$what: the window manager allows $action"
  done
}

start_desktop
trayer --edge top --align right --widthtype request --height 32 >"$scratch/trayer.log" 2>&1 &
pids+=($!)
wait_until xdotool search --class trayer || fail "trayer did not start"

QT_QPA_PLATFORM=xcb "$program" >"$scratch/portulan.log" 2>&1 &
pid=$!
main=$(window_titled Portulan 300) || fail "the main window did not show"

# The main window: no close function for the window manager ...
read -r flags functions _ < <(xprop -id "$main" _MOTIF_WM_HINTS | sed 's/.*= //; s/,/ /g')
((flags & 1)) || fail "the main window does not tell its functions"
((!(functions & 0x21))) || fail "the main window offers to be closed (functions $functions)"
# ... and openbox, which offers its close button anyway: the request minimises it.
# The window manager may still be taking its key bindings: the keys are pressed again,
# as a person would, until it has passed the request on.
activate "$main"
for _ in $(seq 10); do
  xdotool key alt+F4
  for _ in $(seq 30); do
    in_state "$main" Iconic && break 2
    sleep 0.1
  done
done
in_state "$main" Iconic || fail "a close request left the main window as it was"
kill -0 "$pid" || fail "a close request ended the program"
xdotool windowactivate "$main" 2>/dev/null || true
wait_until in_state "$main" Normal || fail "the minimised main window does not come back"

# The preferences window: fixed size, and its place kept while the program runs.
activate "$main"
xdotool key ctrl+comma
prefs=$(window_titled "Portulan Preferences" 100) || fail "the preferences window did not show"
expect_fixed_size "$prefs" "preferences window"
xdotool windowmove --sync "$prefs" 610 380
moved=$(absolute "$prefs")
activate "$prefs"
xdotool key ctrl+w
wait_until hidden "$prefs" || fail "File > Close did not hide the preferences window"
activate "$main"
xdotool key ctrl+comma
wait_until viewable "$prefs" || fail "the preferences window did not show again"
[[ "$(absolute "$prefs")" == "$moved" ]] ||
  fail "the preferences window came back at $(absolute "$prefs") instead of $moved"
activate "$prefs"
xdotool key ctrl+w
wait_until hidden "$prefs" || fail "File > Close did not hide the preferences window"

# The import window.
activate "$main"
xdotool key ctrl+i
import_window=$(window_titled Import 100) || fail "the import window did not show"
expect_fixed_size "$import_window" "import window"
activate "$import_window"
xdotool key ctrl+w
wait_until hidden "$import_window" || fail "File > Close did not close the import window"

# The about window: the last item of the Help menu. Its title is empty (the window
# manager shows the program's name), so it is found as the program's new managed window.
managed_windows() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$pid" --class '^Portulan$' 2>/dev/null); do
    if xprop -id "$w" WM_STATE | grep -q 'window state'; then echo "$w"; fi
  done | sort
}
before=$(managed_windows)
activate "$main"
xdotool key alt+h
sleep 0.5 # the menu opens before its items take keys
xdotool key Up Return
about=
for _ in $(seq 300); do
  about=$(comm -13 <(echo "$before") <(managed_windows) | sed -n 1p)
  [[ -n "$about" ]] && break
  sleep 0.1
done
[[ -n "$about" ]] || fail "the about window did not show"
expect_fixed_size "$about" "about window"
activate "$about"
xdotool key ctrl+w

# The tray icon: docked into trayer, it shows the program's name as its tooltip when the
# pointer rests on it.
icon=
for _ in $(seq 300); do
  icon=$(xwininfo -root -tree |
    awk '/\("panel" "trayer"\)/ {p = 1; next} p && !found && /\("portulan"/ {found = $1} END {print found}')
  [[ -n "$icon" ]] && break
  sleep 0.1
done
[[ -n "$icon" ]] || fail "the tray icon did not dock into the tray"
tooltip_shown() {
  local w
  for w in $(xdotool search --onlyvisible --class portulan 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && return 0
  done
  return 1
}
shown=
for _ in $(seq 6); do
  xdotool mousemove --window "$icon" 4 4 mousemove --window "$icon" 8 8
  for _ in $(seq 50); do
    tooltip_shown && shown=1 && break
    sleep 0.1
  done
  [[ -n "$shown" ]] && break
done
[[ -n "$shown" ]] || fail "the tray icon shows no tooltip"

# Quit ends the program normally.
activate "$main"
xdotool key ctrl+q
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "Quit ended the program with status $status"
echo "PASS"
