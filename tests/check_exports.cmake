# Fails unless the dynamic symbol table of LIBRARY defines exactly one symbol, QueryModule.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] " "" names "${symbols}")
string(STRIP "${names}" names)
if(NOT names STREQUAL "QueryModule")
  message(FATAL_ERROR "expected only QueryModule to be exported, got:\n${symbols}")
endif()
message(STATUS "exports: ${names}")
