# `cmake --install` (prefix /usr/local by default): the runnable tree under
# <prefix>/lib/portulan (program, Stampwell, Resources with script 168), bin/portulan
# that starts it, the desktop entry, the icon in the hicolor theme and the AppStream
# metainfo, and in the tree the list of what was installed, which the uninstall reads.
# Paths are taken at install time, so `cmake --install --prefix` and DESTDIR both work.
# Whatever the umask (sudo keeps the person's), folders are 0755 and files readable by
# all: cmake sets the modes of the files it installs, not of the folders it makes.
include(GNUInstallDirs)

set(PORTULAN_APP_ID org.portulan.Portulan)
set(PORTULAN_INSTALL_TREE ${CMAKE_INSTALL_LIBDIR}/portulan)
# Every folder the rules below install into, below the prefix.
set(PORTULAN_INSTALL_FOLDERS
  ${PORTULAN_INSTALL_TREE}/bin ${PORTULAN_INSTALL_TREE}/lib ${PORTULAN_INSTALL_TREE}/Resources/Scripts
  ${PORTULAN_INSTALL_TREE}/Resources/Icons ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/applications
  ${CMAKE_INSTALL_DATADIR}/metainfo ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS PORTULAN_ICON_SIZES)
  list(APPEND PORTULAN_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# What the install scripts need to know, and first the folders they install into.
install(CODE "
  set(PORTULAN_APP_ID \"${PORTULAN_APP_ID}\")
  set(PORTULAN_DESKTOP_IN \"${PROJECT_SOURCE_DIR}/resources/desktop/${PORTULAN_APP_ID}.desktop.in\")
  set(PORTULAN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PORTULAN_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(PORTULAN_INSTALL_TREE \"${PORTULAN_INSTALL_TREE}\")
  set(PORTULAN_INSTALL_FOLDERS \"${PORTULAN_INSTALL_FOLDERS}\")
  set(PORTULAN_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallFolders.cmake)

install(TARGETS portulan RUNTIME DESTINATION ${PORTULAN_INSTALL_TREE}/bin)
# The program loads libstampwell.so.1 by path: no development link.
install(TARGETS stampwell LIBRARY DESTINATION ${PORTULAN_INSTALL_TREE}/lib NAMELINK_SKIP)
install(TARGETS script168 RUNTIME DESTINATION ${PORTULAN_INSTALL_TREE}/Resources/Scripts)
install(FILES
    ${PROJECT_SOURCE_DIR}/resources/Readme.rtf
    ${PROJECT_SOURCE_DIR}/resources/License.rtf
    ${PROJECT_SOURCE_DIR}/resources/AppCredits.txt
    ${PROJECT_SOURCE_DIR}/resources/add.tiff
    ${PROJECT_SOURCE_DIR}/resources/addPressed.tiff
    ${PORTULAN_RESOURCES_DIR}/Readme.html
    ${PORTULAN_RESOURCES_DIR}/License.html
  DESTINATION ${PORTULAN_INSTALL_TREE}/Resources)

foreach(size IN LISTS PORTULAN_ICON_SIZES)
  install(FILES ${PORTULAN_RESOURCES_DIR}/Icons/${size}.png
    DESTINATION ${PORTULAN_INSTALL_TREE}/Resources/Icons)
  install(FILES ${PORTULAN_RESOURCES_DIR}/Icons/${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${PORTULAN_APP_ID}.png)
endforeach()
install(FILES ${PORTULAN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${PORTULAN_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# bin/portulan and the desktop entry need the prefix the install runs with.
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallLauncher.cmake)
# The tree's own list of what this install put into the prefix, for its uninstall.
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallList.cmake)
# Last: cmake writes its list of installed files into the build tree right after it.
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallManifest.cmake)
