# Read by cpack before it builds the Debian package: the library dependencies of the
# module as dpkg-shlibdeps finds them, without libobs0, joined to the host's package.
# (CPack's own dpkg-shlibdeps run cannot leave a package out.)
if(CPACK_GENERATOR STREQUAL "DEB")
  # A folder of this run's own in the build folder: cpack runs may overlap.
  string(RANDOM LENGTH 12 run)
  set(scratch ${CPACK_DEBIAN_MODULE_PACKAGE_SCRATCH}/${run})
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch}/debian)
  file(WRITE ${scratch}/debian/control "")
  execute_process(
    COMMAND dpkg-shlibdeps -O -xlibobs0 -e ${CPACK_DEBIAN_MODULE_PACKAGE_MODULE}
    WORKING_DIRECTORY ${scratch}
    OUTPUT_VARIABLE shlibdeps
    RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  file(REMOVE_RECURSE ${scratch})
  if(NOT status EQUAL 0 OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_DEBIAN_MODULE_PACKAGE_MODULE} failed: ${errors}")
  endif()
  set(CPACK_DEBIAN_MODULE_PACKAGE_DEPENDS "${CPACK_DEBIAN_MODULE_PACKAGE_HOST_DEPENDS}, ${CMAKE_MATCH_1}")
endif()
