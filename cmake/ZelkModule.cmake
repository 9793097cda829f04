# zelk_module(<name> [STATIC] [SOURCES_DIR <dir>] [EXCLUDE <regex>] LIBS <libs...>)
#
# One library target per module. Sources are every .cpp below the module's folder, so
# adding a file to a module needs no edit here.
function(zelk_module name)
  cmake_parse_arguments(ARG "" "SOURCES_DIR;EXCLUDE" "LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES_DIR)
    set(ARG_SOURCES_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_SOURCES_DIR}/*.cpp" "${ARG_SOURCES_DIR}/*.c")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  zelk_warnings(${name})
endfunction()

function(zelk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow=local -Wold-style-cast -Wno-missing-field-initializers $<$<BOOL:${ZELK_WERROR}>:-Werror>)
  target_compile_definitions(${target} PRIVATE POINTERHOLDER_TRANSITION=4)
endfunction()
