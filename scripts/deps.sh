#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config clang
  qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins
  libsecret-1-dev gnome-keyring dbus dbus-x11 libdbusmenu-glib-dev libglib2.0-dev
  libplist-utils uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Counts the instructions of a save for the test that it grows with the text alone.
  valgrind
  xdg-utils librsvg2-bin
  # Recommended by xdg-utils, so on every desktop: xdg-mime asks it for file types.
  libfile-mimeinfo-perl
  desktop-file-utils appstream
  xvfb xdotool x11-utils imagemagick
  # A real terminal, for the test that presses Ctrl+C in make run.
  tmux
  # Widget styles people use, for the tests that the windows show their texts whole
  # under each (Breeze has none for Qt 6 here).
  adwaita-qt6
  # A real window manager and system tray for the desktop session test and the session
  # benchmark; XTEST input for the benchmark.
  openbox trayer libxtst-dev
  # Opening connections: the clients, and the servers the end-to-end login test starts
  # (telnetd under an inetd of its own; Debian ships the telnet service switched off).
  openssh-client sshpass lftp openssh-server vsftpd
  inetutils-telnet inetutils-telnetd inetutils-inetd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
