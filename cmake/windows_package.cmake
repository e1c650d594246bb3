# The Windows plug-in as a zip (make package-windows), laid out like OBS
# Studio's own folder so that it unpacks over an installation:
#   obs-plugins/64bit/tensimo.dll
#   data/obs-plugins/tensimo/...
#   INSTALL.txt
set(TENSIMO_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/tensimo-${PROJECT_VERSION}-windows-x64.zip)
set(stage ${CMAKE_BINARY_DIR}/package-stage)
find_program(TENSIMO_STRIP NAMES ${TENSIMO_MINGW_PREFIX}-strip REQUIRED)
file(GLOB_RECURSE plugin_data CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
add_custom_command(
  OUTPUT ${TENSIMO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/obs-plugins/64bit ${stage}/data/obs-plugins/tensimo
  COMMAND ${TENSIMO_STRIP} --strip-debug -o ${stage}/obs-plugins/64bit/tensimo.dll $<TARGET_FILE:tensimo>
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${stage}/data/obs-plugins/tensimo
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/windows/INSTALL.txt ${stage}/INSTALL.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TENSIMO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${TENSIMO_WINDOWS_ZIP} --format=zip
          obs-plugins data INSTALL.txt
  DEPENDS tensimo ${plugin_data} ${CMAKE_SOURCE_DIR}/packaging/windows/INSTALL.txt
  COMMENT "Packing the Windows plug-in"
  VERBATIM)
add_custom_target(package_windows DEPENDS ${TENSIMO_WINDOWS_ZIP})

# What the host sees of the DLL, and the zip's layout: ctest -L windows.
enable_testing()
add_test(NAME windows_dll_interface
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-dll.sh ${TENSIMO_MINGW_PREFIX}-objdump $<TARGET_FILE:tensimo>)
add_test(NAME windows_package_layout
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-zip.sh ${TENSIMO_WINDOWS_ZIP} ${TENSIMO_MINGW_PREFIX}-objdump)
set_tests_properties(windows_dll_interface windows_package_layout PROPERTIES LABELS windows TIMEOUT 120)
