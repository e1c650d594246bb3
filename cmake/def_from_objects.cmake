# Writes a module-definition (.def) file from what object files hold, on each
# build, so the list cannot drift from the code:
# - KIND=imports: obs.dll's exports that the module needs, every libobs name
#   (obs_*, calls and signals, the logging and the allocator) the objects leave undefined and do
#   not define themselves; dlltool makes the import library from it.
# - KIND=exports: the module's own exports, every global function its entry
#   object defines (the entry points the host looks up by name).
#   cmake -DKIND=imports|exports -DNM=<nm> -DOUTPUT=<file.def> -DINPUTS=<a|b|...> -P def_from_objects.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")

# Names of the symbols `nm <option>` lists whose type letter matches type_pattern.
function(symbols_of option type_pattern out)
  execute_process(COMMAND ${NM} ${option} --format=posix ${INPUTS} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${INPUTS}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(__imp_)?([A-Za-z0-9_]+) (${type_pattern})( |$)")
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

if(KIND STREQUAL "imports")
  symbols_of(--undefined-only "U" open_names)
  list(FILTER open_names INCLUDE REGEX
       "^(obs_[A-Za-z0-9_]+|calldata_[A-Za-z0-9_]+|proc_handler_[A-Za-z0-9_]+|signal_handler_[A-Za-z0-9_]+|blog|blogva|bcrash|bmalloc|bzalloc|brealloc|bfree|bmemdup|bstrdup_n|bwstrdup_n|bnum_allocs)$")
  symbols_of(--defined-only "[TDBR]" own_names)
  set(names ${open_names})
  if(own_names)
    list(REMOVE_ITEM names ${own_names})
  endif()
  set(heading "LIBRARY obs.dll\nEXPORTS\n")
elseif(KIND STREQUAL "exports")
  symbols_of("--defined-only;--extern-only" "T" names)
  set(heading "EXPORTS\n")
else()
  message(FATAL_ERROR "KIND is imports or exports")
endif()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names "\n" body)
set(text "${heading}${body}\n")
# Rewritten only when it changes, so that what is made from it is not made again.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
