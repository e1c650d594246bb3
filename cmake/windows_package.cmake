# The DLL names its product, version and purpose in a VERSIONINFO resource, which
# Windows shows in the file's properties. Its debug information (from the static
# C++ runtime) is dropped at link time, so the DLL the Wine tests load is the one
# the zip and the installer ship.
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
target_sources(tensimo PRIVATE ${CMAKE_BINARY_DIR}/version.rc)
target_link_options(tensimo PRIVATE -Wl,--strip-debug)

# The Windows plug-in as a zip (make package-windows), laid out like OBS
# Studio's own folder so that it unpacks over an installation:
#   obs-plugins/64bit/tensimo.dll
#   data/obs-plugins/tensimo/...
#   INSTALL.txt
set(TENSIMO_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/tensimo-${PROJECT_VERSION}-windows-x64.zip)
set(stage ${CMAKE_BINARY_DIR}/package-stage)
file(GLOB_RECURSE plugin_data CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
add_custom_command(
  OUTPUT ${TENSIMO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/obs-plugins/64bit ${stage}/data/obs-plugins/tensimo
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tensimo> ${stage}/obs-plugins/64bit/tensimo.dll
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${stage}/data/obs-plugins/tensimo
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/windows/INSTALL.txt ${stage}/INSTALL.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TENSIMO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${TENSIMO_WINDOWS_ZIP} --format=zip
          obs-plugins data INSTALL.txt
  DEPENDS tensimo ${plugin_data} ${CMAKE_SOURCE_DIR}/packaging/windows/INSTALL.txt
  COMMENT "Packing the Windows plug-in"
  VERBATIM)
add_custom_target(package_windows DEPENDS ${TENSIMO_WINDOWS_ZIP})

# The installer (make installer-windows), built with Debian's nsis from
# packaging/windows/installer.nsi: the same DLL and data as the zip.
set(TENSIMO_WINDOWS_INSTALLER ${CMAKE_BINARY_DIR}/tensimo-${PROJECT_VERSION}-windows-x64-setup.exe)
set(installer_script ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)
find_program(TENSIMO_MAKENSIS makensis)
if(TENSIMO_MAKENSIS)
  add_custom_command(
    OUTPUT ${TENSIMO_WINDOWS_INSTALLER}
    COMMAND ${TENSIMO_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DDLL=$<TARGET_FILE:tensimo>
            -DDATA=${CMAKE_SOURCE_DIR}/data -DOUTFILE=${TENSIMO_WINDOWS_INSTALLER} ${installer_script}
    DEPENDS tensimo ${plugin_data} ${installer_script}
    COMMENT "Building the Windows installer"
    VERBATIM)
  add_custom_target(installer_windows DEPENDS ${TENSIMO_WINDOWS_INSTALLER})
else()
  add_custom_target(installer_windows COMMAND ${CMAKE_COMMAND} -E echo "makensis not found: make deps installs nsis"
                                      COMMAND ${CMAKE_COMMAND} -E false)
endif()

# What the host sees of the DLL, and the zip's layout: ctest -L windows.
enable_testing()
add_test(NAME windows_dll_interface
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-dll.sh ${TENSIMO_MINGW_PREFIX}-objdump $<TARGET_FILE:tensimo>)
add_test(NAME windows_package_layout
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-zip.sh ${TENSIMO_WINDOWS_ZIP} ${TENSIMO_MINGW_PREFIX}-objdump)
add_test(NAME windows_version_resource
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/windows/check_version_resource.py $<TARGET_FILE:tensimo>
                 ${PROJECT_VERSION})
set_tests_properties(windows_dll_interface windows_package_layout windows_version_resource
                     PROPERTIES LABELS windows TIMEOUT 120)
# The installer under Wine, in a fresh prefix of its own: ctest -L wine.
add_test(NAME wine_installer
         COMMAND xvfb-run -a -s "-screen 0 640x480x24" ${CMAKE_SOURCE_DIR}/tests/windows/check-installer.sh
                 ${CMAKE_BINARY_DIR}/wine-installer ${TENSIMO_WINDOWS_INSTALLER} $<TARGET_FILE:tensimo>
                 ${CMAKE_SOURCE_DIR}/data)
set_tests_properties(wine_installer PROPERTIES LABELS wine TIMEOUT 300)
