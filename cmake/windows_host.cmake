# The host library for the Windows build: the headers of the oldest libobs we
# support (Debian's libobs-dev, as on Linux), and an import library of obs.dll.
#
# The headers are copied into the build tree with one change: Debian's
# util/sse-intrin.h reaches the SSE2 intrinsics through simde, whose native
# aliases clash with mingw's own intrinsics, so the copy includes <emmintrin.h>,
# as the header does for Microsoft's compiler.
set(TENSIMO_HOST_HEADERS /usr/include/obs CACHE PATH "libobs headers to build the Windows module against")
set(host_include ${CMAKE_BINARY_DIR}/host/include)
if(NOT EXISTS ${TENSIMO_HOST_HEADERS}/obs-module.h)
  message(FATAL_ERROR "No libobs headers in ${TENSIMO_HOST_HEADERS} (Debian: libobs-dev)")
endif()
file(REMOVE_RECURSE ${host_include})
file(COPY ${TENSIMO_HOST_HEADERS}/ DESTINATION ${host_include})
file(READ ${host_include}/util/sse-intrin.h sse_header)
string(FIND "${sse_header}" "#if defined(_MSC_VER)" intrinsics_choice)
if(intrinsics_choice EQUAL -1)
  message(FATAL_ERROR "util/sse-intrin.h in ${TENSIMO_HOST_HEADERS} is not the one this build knows")
endif()
string(SUBSTRING "${sse_header}" 0 ${intrinsics_choice} sse_header)
file(WRITE ${host_include}/util/sse-intrin.h "${sse_header}#include <emmintrin.h>\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TENSIMO_HOST_HEADERS}/util/sse-intrin.h)

# Every layer that calls the host lists the import library after itself, so the
# linker meets it after the calls; the library is made by tensimo_link_obs_import.
set(TENSIMO_OBS_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/host/libobs.dll.a)
add_library(OBS::libobs INTERFACE IMPORTED)
target_include_directories(OBS::libobs SYSTEM INTERFACE ${host_include})
target_link_libraries(OBS::libobs INTERFACE ${TENSIMO_OBS_IMPORT_LIBRARY})

# obs.dll's import library, from the libobs names the module's objects use, and
# the module's export list, from what its entry object defines. Called once the
# module's target exists; the objects are its static layers and its own.
function(tensimo_link_obs_import module_target)
  find_program(TENSIMO_NM NAMES ${TENSIMO_MINGW_PREFIX}-nm REQUIRED)
  find_program(TENSIMO_DLLTOOL NAMES ${TENSIMO_MINGW_PREFIX}-dlltool REQUIRED)
  set(def ${CMAKE_BINARY_DIR}/host/obs.def)
  set(import_library ${TENSIMO_OBS_IMPORT_LIBRARY})
  set(inputs)
  foreach(layer IN LISTS ARGN)
    list(APPEND inputs $<TARGET_FILE:${layer}>)
  endforeach()
  list(JOIN inputs "|" joined_inputs)
  add_library(${module_target}_objects OBJECT ${CMAKE_SOURCE_DIR}/src/module/entry.cpp)
  target_link_libraries(${module_target}_objects PRIVATE tensimo_core)
  tensimo_warnings(${module_target}_objects)
  add_custom_command(
    OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DKIND=imports -DNM=${TENSIMO_NM} -DOUTPUT=${def}
            "-DINPUTS=${joined_inputs}|$<JOIN:$<TARGET_OBJECTS:${module_target}_objects>,|>"
            -P ${CMAKE_SOURCE_DIR}/cmake/def_from_objects.cmake
    DEPENDS ${ARGN} $<TARGET_OBJECTS:${module_target}_objects> ${inputs}
            ${CMAKE_SOURCE_DIR}/cmake/def_from_objects.cmake
    COMMENT "Listing the libobs functions the module calls"
    VERBATIM)
  add_custom_command(
    OUTPUT ${import_library}
    COMMAND ${TENSIMO_DLLTOOL} -d ${def} -l ${import_library}
    DEPENDS ${def}
    COMMENT "Making the import library of obs.dll")
  set(exports ${CMAKE_BINARY_DIR}/host/${module_target}.def)
  add_custom_command(
    OUTPUT ${exports}
    COMMAND ${CMAKE_COMMAND} -DKIND=exports -DNM=${TENSIMO_NM} -DOUTPUT=${exports}
            "-DINPUTS=$<JOIN:$<TARGET_OBJECTS:${module_target}_objects>,|>"
            -P ${CMAKE_SOURCE_DIR}/cmake/def_from_objects.cmake
    DEPENDS $<TARGET_OBJECTS:${module_target}_objects> ${CMAKE_SOURCE_DIR}/cmake/def_from_objects.cmake
    COMMENT "Listing the module's entry points"
    VERBATIM)
  target_sources(${module_target} PRIVATE ${exports})
  add_custom_target(${module_target}_obs_import DEPENDS ${import_library})
  # The lists are made from the objects, so those are compiled first.
  add_dependencies(${module_target}_obs_import ${module_target}_objects ${ARGN})
  add_dependencies(${module_target} ${module_target}_obs_import)
  target_sources(${module_target} PRIVATE $<TARGET_OBJECTS:${module_target}_objects>)
endfunction()
