# Reads the module's import and export tables with objdump -p and fails when the three
# Netscape entry points or the four COM server entry points are not exported by their
# plain names, or when DDRAW, OPENGL32, GLU32 or URLMON is imported.
# Run as: cmake -DOBJDUMP=... -DMODULE=npkor.dll -P module_imports_check.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${MODULE} failed (${rc})")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${dump}")
foreach(line ${imports})
  string(REGEX REPLACE "DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOUPPER "${name}" upper)
  message(STATUS "imports ${name}")
  if(upper MATCHES "^(DDRAW|OPENGL32|GLU32|URLMON)\\.DLL$")
    message(FATAL_ERROR "${MODULE} imports ${name} directly")
  endif()
endforeach()

# The export section lists "[ordinal] name"; a decorated stdcall name would read
# NP_Initialize@4 and a browser would not find it.
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]*" exports "${dump}")
set(names "")
foreach(line ${exports})
  string(REGEX REPLACE "\\[ *[0-9]+\\] +" "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND names "${name}")
endforeach()
message(STATUS "exports ${names}")
foreach(entry NP_GetEntryPoints NP_Initialize NP_Shutdown DllCanUnloadNow DllGetClassObject DllRegisterServer
              DllUnregisterServer)
  list(FIND names ${entry} found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${MODULE} does not export ${entry} undecorated (exports: ${names})")
  endif()
endforeach()
