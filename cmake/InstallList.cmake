# Run by `cmake --install` after everything else is installed (see Install.cmake): the
# tree keeps the list of what this install put into the prefix, itself included, one path
# a line, as cmake lists them (without DESTDIR). The build tree's list names only the
# last prefix installed into; this one stays with its own install, so each of two installs
# (with sudo into /usr/local and into ~/.local, say) is removed by its own list.
set(list "${CMAKE_INSTALL_PREFIX}/${PORTULAN_INSTALL_TREE}/install_manifest.txt")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${list}")
list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" lines)
message(STATUS "Installing: $ENV{DESTDIR}${list}")
file(WRITE "$ENV{DESTDIR}${list}" "${lines}\n")
file(CHMOD "$ENV{DESTDIR}${list}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
