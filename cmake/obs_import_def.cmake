# Writes the export list of the host's obs.dll that the module needs: every
# symbol of libobs (obs_*, the logging and the allocator) that the module's own
# objects leave undefined. Made from the objects on each build, so the import
# library always covers exactly what the code calls.
#   cmake -DNM=<nm> -DOUTPUT=<obs.def> -DINPUTS=<a|b|...> -P obs_import_def.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
execute_process(COMMAND ${NM} --undefined-only --format=posix ${INPUTS}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${INPUTS}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^(__imp_)?([A-Za-z0-9_]+) U")
    set(name ${CMAKE_MATCH_2})
    if(name MATCHES "^(obs_[A-Za-z0-9_]+|blog|blogva|bcrash|bmalloc|bzalloc|brealloc|bfree|bmemdup|bstrdup_n|bwstrdup_n|bnum_allocs)$")
      list(APPEND names ${name})
    endif()
  endif()
endforeach()
# A name one object leaves open and another defines is the module's own.
execute_process(COMMAND ${NM} --defined-only --format=posix ${INPUTS}
                OUTPUT_VARIABLE defined_listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${INPUTS}")
endif()
string(REPLACE "\n" ";" defined_lines "${defined_listing}")
foreach(line IN LISTS defined_lines)
  if(line MATCHES "^([A-Za-z0-9_]+) [TDBR]")
    list(REMOVE_ITEM names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names "\n" body)
set(text "LIBRARY obs.dll\nEXPORTS\n${body}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
