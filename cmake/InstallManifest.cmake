# Run last by `cmake --install` (see Install.cmake), right before cmake writes its list
# of installed files into the build tree. Run as root for a tree someone else owns
# (`sudo cmake --install build`), the list would be root's, and the owner's own next
# install (into ~/.local, say) could not write it. So it is made here and given to the
# tree's owner: cmake writes into the file in place, which keeps its owner. Only for the
# tree's own install script: a copy of it elsewhere writes its list beside itself.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
file(REAL_PATH "${CMAKE_SCRIPT_MODE_FILE}" running)
file(REAL_PATH "${PORTULAN_BUILD_DIR}/cmake_install.cmake" own)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT running STREQUAL own OR NOT uid STREQUAL "0")
  return()
endif()
if(CMAKE_INSTALL_COMPONENT)
  set(manifest "${PORTULAN_BUILD_DIR}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
else()
  set(manifest "${PORTULAN_BUILD_DIR}/install_manifest.txt")
endif()
if(NOT EXISTS "${manifest}" AND NOT IS_SYMLINK "${manifest}")
  file(TOUCH "${manifest}")
endif()
# -h: a link put there is handed over itself, never the file it leads to.
execute_process(COMMAND chown -h "--reference=${PORTULAN_BUILD_DIR}" "${manifest}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(WARNING "Could not give ${manifest} to the owner of ${PORTULAN_BUILD_DIR}.")
endif()
