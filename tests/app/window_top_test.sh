#!/usr/bin/env bash
# The main window's stored top under a real window manager (openbox) with a panel at the
# top of the screen: a top that would leave the title bar above the screen's available
# area, or under the panel, opens the window with its title bar at the area's top, where
# a person can take it and move the window, and that place is what the next start
# restores; a top with room for the title bar stays as stored.
set -euo pipefail
build=$1
source=$2
program=$build/Portulan/bin/portulan

source "$source/tests/support/display_test.sh"
fail_log=$scratch/portulan.log

start_desktop
prefs=$XDG_CONFIG_HOME/org.portulan.Portulan.plist
# A panel along the top edge takes the screen's first 32 rows from the windows.
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  --SetPartialStrut true >"$scratch/trayer.log" 2>&1 &
pids+=($!)
area_top() { xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f2 | tr -d ' '; }
panel_taken() { (($(area_top) > 0)); }
wait_until panel_taken || fail "the panel took no room: $(xprop -root _NET_WORKAREA)"
area=$(area_top)

# write_prefs TOP: a catalogue whose main window was left at TOP.
write_prefs() {
  cat >"$prefs" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Win</key>
	<dict>
		<key>windowName</key>
		<string>Portulan</string>
		<key>WindowPos</key>
		<dict>
			<key>left</key>
			<integer>100</integer>
			<key>top</key>
			<integer>$1</integer>
			<key>width</key>
			<integer>400</integer>
			<key>height</key>
			<integer>600</integer>
		</dict>
	</dict>
</dict>
</plist>
PLIST
}
saved_top() { grep -A1 '<key>top</key>' "$prefs" | sed -n 's/.*<integer>\(.*\)<\/integer>.*/\1/p'; }
# The top of the window that the program shows (its menu bar), and of its frame.
client_top() { xwininfo -id "$main" | awk '/Absolute upper-left Y:/ {print $4}'; }
title_height() { xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //' | cut -d, -f3 | tr -d ' '; }
frame_top() { echo $(($(client_top) - $(title_height))); }
frame_top_is() { [[ "$(frame_top)" == "$1" ]]; }
framed() { xprop -id "$main" _NET_FRAME_EXTENTS | grep -q '= '; }

# The shown window titled Portulan at least 300 pixels wide (not the tray icon).
main_window() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$pid" --name '^Portulan$' 2>/dev/null); do
    if (($(xwininfo -id "$w" | awk '/Width:/ {print $2}') >= 300)); then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# start TOP: starts the program on a catalogue whose window was left at TOP.
start() {
  write_prefs "$1"
  QT_QPA_PLATFORM=xcb "$program" >"$scratch/portulan.log" 2>&1 &
  pid=$!
  wait_until main_window || fail "the main window did not show"
  main=$(main_window)
  wait_until framed || fail "openbox did not frame the main window"
}
# drag_title DOWN: presses the button on the middle of the title bar, moves the pointer
# DOWN pixels down in steps and lets go.
drag_title() {
  local x y step
  read -r x y < <(xwininfo -id "$main" |
    awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4} END {print x, y}')
  x=$((x + 200))
  y=$((y - title / 2))
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for step in 1 2 3 4; do
    xdotool mousemove "$x" $((y + $1 * step / 4))
    sleep 0.1
  done
  xdotool mouseup 1
}
active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$main" ]]; }
# quit: File > Quit by its keys, pressed as a person presses them, on the active main
# window (keys sent to a window instead can reach the program started next).
quit() {
  xdotool windowactivate "$main" 2>/dev/null || true
  wait_until active || fail "the main window does not become active"
  local status=0
  for _ in $(seq 10); do
    xdotool key ctrl+q 2>/dev/null || true
    for _ in $(seq 30); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.1
    done
  done
  wait "$pid" || status=$?
  pid=
  [[ $status -eq 0 ]] || fail "Quit ended the program with status $status"
}

# How far the frame reaches above the content: the title bar, then the menu bar.
normal=$((area + 200))
start "$normal"
title=$(title_height)
bar=$((normal - $(client_top)))
((title > 0 && bar > 0)) || fail "no title bar ($title) or menu bar ($bar) above the content"
quit
[[ "$(saved_top)" == "$normal" ]] || fail "a normal top $normal was saved as $(saved_top)"

# Tops above the screen, at and just below its top, the title bar's height less one, and
# a pixel short of the room the frame needs below the panel, all move the window down to
# that room; that room itself and a normal top stay.
for top in -100 -1 0 1 $((title - 1)) $((area + title + bar - 1)) $((area + title + bar)) "$normal"; do
  if ((top < area + title + bar)); then expected=$((area + title + bar)); else expected=$top; fi
  start "$top"
  wait_until frame_top_is $((expected - bar - title)) ||
    fail "stored top $top: the frame's top is at $(frame_top), not $((expected - bar - title))"
  # The place holds: nothing moves it again.
  sleep 0.5
  frame_top_is $((expected - bar - title)) || fail "stored top $top: the window moved on to $(frame_top)"
  if [[ "$top" == -100 ]]; then
    # A person takes the title bar and moves the window 80 pixels down; the window
    # manager may still be taking its pointer bindings: the drag is made again until it
    # has followed one.
    moved=$((expected - bar - title + 80))
    for _ in $(seq 5); do
      drag_title 80
      for _ in $(seq 20); do
        frame_top_is "$moved" && break 2
        sleep 0.1
      done
      [[ "$(frame_top)" == $((expected - bar - title)) ]] || break
    done
    frame_top_is "$moved" || fail "the window did not follow its title bar (frame at $(frame_top))"
    expected=$((expected + 80))
  fi
  quit
  [[ "$(saved_top)" == "$expected" ]] ||
    fail "stored top $top: saved as $(saved_top), not where the window was ($expected)"
  # Started again on what was saved, it opens there.
  start "$expected"
  wait_until frame_top_is $((expected - bar - title)) ||
    fail "saved top $expected: the frame's top is at $(frame_top) on the next start"
  quit
done
echo "PASS"
