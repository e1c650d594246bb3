# Install step of the Debian packages: the module goes in stripped, and its debug
# information goes in separately under its build id, as dh_strip splits them:
#   PART=module  strips the installed copy INSTALLED and links it (.gnu_debuglink)
#                to the debug file by name and checksum
#   PART=debug   writes the debug information of the built MODULE to
#                DEBUG_ROOT/.build-id/xx/yyyy.debug
# Both read the build id of MODULE, the file the build linked, so the pair matches.
find_program(objcopy NAMES objcopy REQUIRED)
find_program(readelf NAMES readelf REQUIRED)
execute_process(COMMAND ${readelf} -n ${MODULE} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${MODULE} has no build id")
endif()
set(debug_name ${CMAKE_MATCH_2}.debug)
set(debug_dir ${CMAKE_MATCH_1})

if(PART STREQUAL "debug")
  file(MAKE_DIRECTORY ${DEBUG_ROOT}/.build-id/${debug_dir})
  set(debug_file ${DEBUG_ROOT}/.build-id/${debug_dir}/${debug_name})
  execute_process(COMMAND ${objcopy} --only-keep-debug --compress-debug-sections ${MODULE} ${debug_file}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
elseif(PART STREQUAL "module")
  # The link names the debug file and holds its checksum, so it is made from a copy
  # of the same file the debug part installs.
  set(scratch ${INSTALLED}.split)
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch})
  execute_process(COMMAND ${objcopy} --only-keep-debug --compress-debug-sections ${MODULE} ${scratch}/${debug_name}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${objcopy} --strip-unneeded --remove-section=.comment --remove-section=.note
                          --add-gnu-debuglink=${scratch}/${debug_name} ${INSTALLED}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${scratch})
else()
  message(FATAL_ERROR "PART is module or debug")
endif()
