# portulan_test(NAME name [SOURCES ...] [LIBS ...])
# Without SOURCES, every *.cpp of the calling folder is a source. Tests run headless
# (Qt's offscreen platform, on a screen of the virtual displays' size: the platform's own
# is smaller than the main window), each program in a scratch TMPDIR (tests/support/
# scratch_tmpdir.sh); discovery waits until the test run so that a build never needs a
# display or a keyring. <name>.CasesHaveReadableNames checks the names of its cases.
set(PORTULAN_TEST_PLATFORM
  "offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/offscreen-screen.json")
function(portulan_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    PORTULAN_TREE="${PORTULAN_TREE}"
    PORTULAN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # Each run (also the listing of its tests) gets a TMPDIR of its own that is removed
  # afterwards; the launcher goes where gtest_discover_tests takes one.
  set_target_properties(${T_NAME} PROPERTIES
    CROSSCOMPILING_EMULATOR "bash;${PROJECT_SOURCE_DIR}/tests/support/scratch_tmpdir.sh")
  include(GoogleTest)
  # ctest lists each case under its gtest name (every case has one), not its parameter.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=${PORTULAN_TEST_PLATFORM}" TIMEOUT 300)
  add_test(NAME ${T_NAME}.CasesHaveReadableNames
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/case_names_test.sh $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME}.CasesHaveReadableNames PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${PORTULAN_TEST_PLATFORM}" TIMEOUT 300)
endfunction()

# portulan_style_tests(TARGET target FILTER gtest-filter): runs the cases of `target`
# that FILTER selects once more under each widget style people use (every style Qt 6
# offers on Debian 12 with adwaita-qt6; not Breeze, which Debian 12 has not for Qt 6)
# and at twice the scale, as <target>.Styles.<style>.<scale>. A style not installed
# here skips; `target` knows them as PORTULAN_TEST_STYLES.
set(PORTULAN_TEST_STYLES Fusion Windows Adwaita Adwaita-Dark Adwaita-HighContrast
  Adwaita-HighContrastInverse HighContrast HighContrastInverse)
function(portulan_style_tests)
  cmake_parse_arguments(S "" "TARGET;FILTER" "" ${ARGN})
  string(JOIN "," styles ${PORTULAN_TEST_STYLES})
  target_compile_definitions(${S_TARGET} PRIVATE PORTULAN_TEST_STYLES="${styles}")
  foreach(style IN LISTS PORTULAN_TEST_STYLES)
    foreach(scale 1 2)
      set(screen offscreen-screen.json)
      if(scale EQUAL 2)
        set(screen offscreen-screen-2x.json)
      endif()
      set(name ${S_TARGET}.Styles.${style}.${scale})
      add_test(NAME ${name} COMMAND ${S_TARGET} --gtest_filter=${S_FILTER})
      set_tests_properties(${name} PROPERTIES TIMEOUT 300
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/${screen};QT_STYLE_OVERRIDE=${style};QT_SCALE_FACTOR=${scale}")
    endforeach()
  endforeach()
endfunction()
