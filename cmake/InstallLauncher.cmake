# Run by `cmake --install` (see Install.cmake): bin/portulan, a relative link into the
# installed tree (the program finds its tree from its own resolved path), and the
# desktop entry, which starts it by its full path.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(bindir "${prefix}/${PORTULAN_BINDIR}")
file(RELATIVE_PATH target "${bindir}" "${prefix}/${PORTULAN_INSTALL_TREE}/bin/portulan")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${bindir}")
message(STATUS "Installing: $ENV{DESTDIR}${bindir}/portulan -> ${target}")
file(CREATE_LINK "${target}" "$ENV{DESTDIR}${bindir}/portulan" SYMBOLIC)
# As cmake lists what it installs: without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bindir}/portulan")

# Exec is one quoted argument: inside the quotes " ` $ \ take a backslash, and every
# backslash of the value is doubled once more, as the desktop entry format asks.
set(PORTULAN_TRY_EXEC "${bindir}/portulan")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\\\\\1" escaped "${PORTULAN_TRY_EXEC}")
set(PORTULAN_EXEC "\"${escaped}\"")
# Written straight to its place: a copy made in the build tree first would be root's
# after `sudo cmake --install`, and the tree's owner could not make it again.
set(desktop "${prefix}/${PORTULAN_DATADIR}/applications/${PORTULAN_APP_ID}.desktop")
file(READ "${PORTULAN_DESKTOP_IN}" template)
message(STATUS "Installing: $ENV{DESTDIR}${desktop}")
file(CONFIGURE OUTPUT "$ENV{DESTDIR}${desktop}" CONTENT "${template}" @ONLY)
file(CHMOD "$ENV{DESTDIR}${desktop}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop}")

# A stale icon cache would hide the new icon; package builds (DESTDIR) leave this to
# their own triggers. The cache is the theme's, read by everyone: it is written anew under
# umask 022, not the install's (under sudo the person's, 077 say).
set(hicolor "${prefix}/${PORTULAN_DATADIR}/icons/hicolor")
if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${hicolor}/icon-theme.cache")
  find_program(GTK_UPDATE_ICON_CACHE gtk-update-icon-cache)
  if(GTK_UPDATE_ICON_CACHE)
    execute_process(COMMAND sh -c "umask 022 && exec \"$0\" -q -t -f \"$1\""
      "${GTK_UPDATE_ICON_CACHE}" "${hicolor}")
  endif()
endif()
