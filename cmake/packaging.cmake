# Debian packages of the module (make package):
#   obs-tensimo         the stripped module and its data, where Debian's OBS loads
#                       system plug-ins
#   obs-tensimo-dbgsym  the module's debug information, found by its build id
#                       (/usr/lib/debug/.build-id/xx/yyyy.debug), as Debian's own
#                       -dbgsym packages hold it
# The host is named by obs-studio alone: Debian splits libobs into libobs0, while
# OBS's own packages ship it inside obs-studio and provide no libobs0, so the
# library dependencies are worked out without libobs0 (cmake/package_depends.cmake).
set(CPACK_PACKAGE_NAME "obs-tensimo")
set(CPACK_PACKAGE_VENDOR "Tensimo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tensimo developers <dev@tensimo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_COMPONENTS_ALL module debug)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_MODULE_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_MODULE_PACKAGE_HOST_DEPENDS "obs-studio (>= 29)")
set(CPACK_DEBIAN_MODULE_PACKAGE_ENHANCES "obs-studio")
set(CPACK_DEBIAN_MODULE_PACKAGE_MODULE ${CMAKE_BINARY_DIR}/tensimo.so)
set(CPACK_DEBIAN_MODULE_PACKAGE_SCRATCH ${CMAKE_BINARY_DIR}/package-shlibdeps)
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME ${CPACK_PACKAGE_NAME}-dbgsym)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION "debug")
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "${CPACK_PACKAGE_NAME} (= ${PROJECT_VERSION})")
# Each description is its synopsis, then its text (CPack puts no summary of its own
# before them while CPACK_PACKAGE_DESCRIPTION_SUMMARY stays unset).
set(CPACK_DEBIAN_MODULE_DESCRIPTION "OBS Studio source showing a bench power supply's live readings
Tensimo draws voltage, current and power tiles and a time graph of a KORAD,
KWR102 or RIDEN bench power supply as a live OBS Studio source.")
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug symbols for ${CPACK_PACKAGE_NAME}
The debug information of the Tensimo module for OBS Studio, which debuggers
and crash reports find by the module's build id.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_depends.cmake)
set(CPACK_GENERATOR "DEB")

# Debian's documents of a package: its copyright and its changelog (gzipped, as policy asks).
set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${package_docs}/changelog @ONLY)
find_program(TENSIMO_GZIP gzip REQUIRED)
execute_process(COMMAND ${TENSIMO_GZIP} -9nf ${package_docs}/changelog COMMAND_ERROR_IS_FATAL ANY)
foreach(component module debug)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${package_docs}/changelog.gz
          DESTINATION share/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT ${component})
endforeach()

# The module stripped, its debug information in the debug package (cmake/debug_split.cmake).
set(split_script ${CMAKE_SOURCE_DIR}/cmake/debug_split.cmake)
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -DPART=module -DMODULE=$<TARGET_FILE:tensimo>
  -DINSTALLED=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/obs-plugins/tensimo.so
  -P ${split_script} COMMAND_ERROR_IS_FATAL ANY)" COMPONENT module)
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -DPART=debug -DMODULE=$<TARGET_FILE:tensimo>
  -DDEBUG_ROOT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug -P ${split_script} COMMAND_ERROR_IS_FATAL ANY)"
  COMPONENT debug)
include(CPack)
