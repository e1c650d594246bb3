# Writes the module's export list: every global function its entry object
# defines, which are the entry points the host looks up by name. The layers'
# functions stay inside the DLL.
#   cmake -DNM=<nm> -DOUTPUT=<tensimo.def> -DINPUTS=<a|b|...> -P module_exports_def.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${INPUTS}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${INPUTS}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_]+) T ")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
list(JOIN names "\n" body)
file(WRITE ${OUTPUT} "EXPORTS\n${body}\n")
