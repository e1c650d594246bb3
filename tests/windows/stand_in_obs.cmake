# Writes the C source of a stand-in obs.dll for the module-load test: every
# function of the module's obs.def, doing nothing and returning zero (no
# locale, no data, nothing registered), so the module loads and unloads
# against it without a host.
#   cmake -DDEF=<obs.def> -DOUTPUT=<file.c> -P stand_in_obs.cmake
file(STRINGS ${DEF} lines)
set(text "// Made from ${DEF}; see stand_in_obs.cmake.\n#include <stdint.h>\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^(obs_[A-Za-z0-9_]+|b[a-z_]+)$")
    string(APPEND text "__declspec(dllexport) uintptr_t ${line}(void) { return 0; }\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${text}")
