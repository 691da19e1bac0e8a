# Run first by `cmake --install` (see Install.cmake): makes each missing folder on the
# way to the folders Portulan installs into, DESTDIR's included, 0755. cmake would make
# them with the process's umask, and under sudo that is the person's: with 077 nobody else
# could reach the program. A folder that is there already keeps its mode; chmod keeps the
# set-group-ID bit a folder takes from a shared parent, as it would under umask 022.
# A relative DESTDIR is taken from the working folder, as cmake takes it.
cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_SOURCE_DIR NORMALIZE OUTPUT_VARIABLE base)
foreach(folder IN LISTS PORTULAN_INSTALL_FOLDERS)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${base}" NORMALIZE)
  set(missing)
  while(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
    list(PREPEND missing "${path}")
    cmake_path(GET path PARENT_PATH parent)
    if(parent STREQUAL path)
      break()
    endif()
    set(path "${parent}")
  endwhile()
  foreach(made IN LISTS missing)
    file(MAKE_DIRECTORY "${made}")
    execute_process(COMMAND chmod 755 "${made}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Could not make ${made} readable by all.")
    endif()
  endforeach()
endforeach()
