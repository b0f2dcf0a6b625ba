# Writes a module-definition file for DLL that lists every function the
# import library IMPORT imports from it (its __imp_ symbols), for dlltool.
#   cmake -DNM=... -DIMPORT=lib.a -DDLL=name.dll -DDEF=out.def -P WriteDelayDef.cmake
execute_process(COMMAND ${NM} -g ${IMPORT} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${IMPORT}")
endif()
string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@?$]+" entries "${symbols}")
set(text "LIBRARY ${DLL}\nEXPORTS\n")
set(seen)
foreach(entry ${entries})
  string(REPLACE "I __imp_" "" name "${entry}")
  list(FIND seen "${name}" at)
  if(at EQUAL -1)
    list(APPEND seen "${name}")
    string(APPEND text "${name}\n")
  endif()
endforeach()
file(WRITE ${DEF} "${text}")
