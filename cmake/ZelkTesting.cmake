# zelk_test(<name> LIBS <libs...> [GUI])
#
# One GoogleTest executable per module, built from every .cpp in the calling folder.
# GUI tests get a QApplication from our own main and run on the offscreen platform,
# set here so that nobody has to export it by hand.
function(zelk_test name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  if(ARG_GUI)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/GuiTestMain.cpp")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  zelk_warnings(${name})
  target_compile_definitions(${name} PRIVATE ZELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(env "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}")
endfunction()
