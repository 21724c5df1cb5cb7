cmake_minimum_required(VERSION 3.25)
# Fails unless the PE file LIBRARY exports exactly one name, QueryModule, and imports only DLLs
# that every Windows system has: no C++ runtime, libgcc or threads DLL that a host would have to
# ship beside the module. Reads the tables with OBJDUMP -p.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

# Export names: the lines "[   0] QueryModule" under "[Ordinal/Name Pointer] Table".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[ *[0-9]+\\][^\n]*\n)*)"
       table "${dump}")
string(REGEX MATCHALL "\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(exports "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\] " "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND exports "${name}")
endforeach()
if(NOT exports STREQUAL "QueryModule")
  message(FATAL_ERROR "expected exactly the export QueryModule, got: '${exports}'")
endif()

# Imported DLLs, compared ignoring case as Windows does.
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(allowed kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)
set(imports "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND imports "${name}")
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    message(FATAL_ERROR "${LIBRARY} imports ${name}, which is not a system DLL "
                        "(all imports: ${imports})")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()
message(STATUS "exports: ${exports}; imports: ${imports}")
