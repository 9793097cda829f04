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
  zelk_qpdf_sources_as_cxx17("${sources}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  zelk_warnings(${name})
endfunction()

# Two of GCC's analyses depend on what the optimiser inlines: at -O3 GCC 12 reports copies of
# std::optional members that are never read unset (maybe-uninitialized) and overlapping
# copies inside std::string assignments of short literals (restrict), so in optimised builds
# they warn without stopping the build.
function(zelk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow=local -Wold-style-cast -Wno-missing-field-initializers $<$<BOOL:${ZELK_WERROR}>:-Werror>
    $<$<AND:$<BOOL:${ZELK_WERROR}>,$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=maybe-uninitialized -Wno-error=restrict>)
  target_compile_definitions(${target} PRIVATE POINTERHOLDER_TRANSITION=4)
endfunction()

# Whether `file` includes a qpdf header, itself or through one of our headers.
function(zelk_includes_qpdf file out)
  set(pending "${file}")
  set(seen "")
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT EXISTS "${current}")
      continue()
    endif()
    list(APPEND seen "${current}")
    file(STRINGS "${current}" includes REGEX "^#include [<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include <qpdf/")
        set(found TRUE)
      elseif(line MATCHES "^#include \"(Zelk[^\"]+)\"")
        list(APPEND pending "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# clang (the fuzz build) cannot compile qpdf's JSON.hh as C++20 with this standard library
# (a vector of the class being defined, destroyed in a defaulted virtual destructor); those
# files build as C++17 there, which they need no more than.
function(zelk_qpdf_sources_as_cxx17 sources)
  if(NOT ZELK_FUZZ)
    return()
  endif()
  foreach(source IN LISTS sources)
    zelk_includes_qpdf("${source}" uses)
    if(uses)
      set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "-std=c++17")
    endif()
  endforeach()
endfunction()
