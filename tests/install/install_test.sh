#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR (prefix /usr/local): the runnable tree,
# bin/portulan, the icons, a desktop entry that desktop-file-validate passes and
# metainfo that appstreamcli passes, and a list of installed files that names each one,
# kept in the installed tree too, so the README's uninstall, which reads that one, leaves
# nothing behind. Then the installed program starts on a virtual display: its main window
# shows with the application's name, window class and icon, and Ctrl+Q quits it, saving
# the preferences.
# The build's own list of installed files is the person's, of their own install: this
# install runs from a copy of the build's install script that writes its list into the
# scratch folder instead.
set -euo pipefail
build=$1
source=$2
id=org.portulan.Portulan

source "$source/tests/support/display_test.sh"

installer=$scratch/installer
mkdir -p "$installer"
writes_list="file(WRITE \"$build/\${CMAKE_INSTALL_MANIFEST}\""
writes_here="file(WRITE \"$installer/\${CMAKE_INSTALL_MANIFEST}\""
script=$(<"$build/cmake_install.cmake")
[[ "$script" == *"$writes_list"* ]] ||
  fail "the build's install script does not write its list as expected: $writes_list"
printf '%s\n' "${script//"$writes_list"/"$writes_here"}" >"$installer/cmake_install.cmake"
DESTDIR="$scratch/dest" cmake --install "$installer" --prefix /usr/local >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }
root=$scratch/dest/usr/local
tree=$root/lib/portulan

for file in bin/portulan Resources/Scripts/168; do
  [[ -x "$tree/$file" ]] || fail "$file is not installed as a program"
done
[[ -f "$tree/lib/libstampwell.so.1" ]] || fail "Stampwell is not installed"
for file in Readme.rtf License.rtf Readme.html License.html AppCredits.txt add.tiff addPressed.tiff Icons/64.png; do
  [[ -f "$tree/Resources/$file" ]] || fail "Resources/$file is not installed"
done
[[ ! -e "$tree/lib/libstampwell.so" ]] || fail "the development link is installed"
[[ "$(readlink "$root/bin/portulan")" == ../lib/portulan/bin/portulan ]] ||
  fail "bin/portulan does not lead to the tree"

png_size() { od -An -tu1 -j18 -N2 "$1" | awk '{print $1 * 256 + $2}'; }
for size in 16 24 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  [[ -f "$icon" ]] || fail "no ${size}x${size} icon"
  [[ "$(png_size "$icon")" == "$size" ]] || fail "the ${size}x${size} icon is $(png_size "$icon") wide"
done
[[ -f "$root/share/icons/hicolor/scalable/apps/$id.svg" ]] || fail "no scalable icon"

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
grep -qx 'Exec="/usr/local/bin/portulan"' "$desktop" || fail "Exec does not start bin/portulan"
grep -qx "Icon=$id" "$desktop" || fail "the entry does not name the icon"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli refuses the metainfo"

# The list names what was installed, each file and link once (without DESTDIR, as
# cmake lists them).
listed=$(sort "$installer/install_manifest.txt")
installed=$(cd "$scratch/dest" && find . -not -type d | sed 's/^\.//' | sort)
[[ "$listed" == "$installed" ]] ||
  fail "the list of installed files is not what was installed:" \
    "$(diff <(echo "$listed") <(echo "$installed") | sed -n '1,20p')"
# The install keeps the same list in its own tree, where the README's uninstall of this
# prefix reads it, whichever prefix was installed into last.
[[ -f "$tree/install_manifest.txt" ]] || fail "the tree keeps no list of installed files"
own=$(sort "$tree/install_manifest.txt")
[[ "$own" == "$installed" ]] ||
  fail "the tree's list of installed files is not what was installed:" \
    "$(diff <(echo "$own") <(echo "$installed") | sed -n '1,20p')"

# The installed program, started as a person starts it, on a display of its own.
start_virtual_display "$scratch" || fail "no virtual display"
export QT_QPA_PLATFORM=xcb HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
"$root/bin/portulan" >"$scratch/portulan.log" 2>&1 &
pid=$!
window=$(wait_for_window "$pid" Portulan) ||
  { cat "$scratch/portulan.log"; fail "no main window showed"; }
xwininfo -id "$window" | grep -q 'Width: 400$' || fail "the window shown is not the main window"
xprop -id "$window" WM_CLASS | grep -qF '"portulan", "Portulan"' || fail "wrong window class"
# Read whole first: grep -q would stop reading at the first icon and end xprop, still
# writing the larger ones, with SIGPIPE, which pipefail takes for a failure.
icons=$(xprop -id "$window" _NET_WM_ICON)
[[ "$icons" == *"Icon ("* ]] || fail "the window has no icon"

xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+q
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || { cat "$scratch/portulan.log"; fail "the program ended with $status"; }
[[ -f "$XDG_CONFIG_HOME/$id.plist" ]] || fail "quitting saved no preferences"
echo "installed, validated, started and quit"
