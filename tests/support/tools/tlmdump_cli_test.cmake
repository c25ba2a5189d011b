# Runs tlmdump as a program: cmake -DTLMDUMP=... -DTLMENCODE=... -DSCRATCH=dir -P this file.
# A scene written by tlmencode dumps with exit code 0 into a document that CMake's own JSON
# reader accepts; a file that is no scene still exits with 0 and reports the refusal in
# the document, and so does the tool's own heap running out; bad arguments and a missing
# file exit with 2 and say why on stderr.

function(fail)
  message(FATAL_ERROR ${ARGN})
endfunction()

# Runs tlmdump with the arguments, checks the exit code; stdout and stderr go to
# DUMP_OUT and DUMP_ERR in the caller.
function(dump expected_rc)
  execute_process(COMMAND ${TLMDUMP} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL expected_rc)
    fail("tlmdump ${ARGN}: exit code ${rc}, expected ${expected_rc}\n${err}")
  endif()
  set(DUMP_OUT "${out}" PARENT_SCOPE)
  set(DUMP_ERR "${err}" PARENT_SCOPE)
endfunction()

# expect_json(document expected GET|LENGTH path...)
function(expect_json document expected mode)
  string(JSON value ERROR_VARIABLE problem ${mode} "${document}" ${ARGN})
  if(problem)
    fail("no ${ARGN} in the document: ${problem}\n${document}")
  endif()
  if(NOT value STREQUAL expected)
    fail("${ARGN} is ${value}, expected ${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(scene ${SCRATCH}/sphere.tlm)
execute_process(COMMAND ${TLMENCODE} --base 20 --no-colors --no-texture builtin:sphere:2 ${scene}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("tlmencode could not write the fixture (${rc}): ${err}")
endif()

# The icosphere of level 2: 320 faces and 162 vertices at the top.
dump(0 ${scene})
expect_json("${DUMP_OUT}" 0 GET result)
expect_json("${DUMP_OUT}" 0 LENGTH errors)
expect_json("${DUMP_OUT}" 1 LENGTH objects)
expect_json("${DUMP_OUT}" umf GET objects 0 tag)
expect_json("${DUMP_OUT}" 320 GET objects 0 faces)
expect_json("${DUMP_OUT}" 162 GET objects 0 vertices)
string(JSON records GET "${DUMP_OUT}" objects 0 records)
expect_json("${DUMP_OUT}" ${records} GET objects 0 level)

dump(0 --faces --level 0 --positions ${scene})
string(JSON base_faces GET "${DUMP_OUT}" objects 0 min_faces)
expect_json("${DUMP_OUT}" 0 GET objects 0 level)
expect_json("${DUMP_OUT}" ${base_faces} GET objects 0 faces)
expect_json("${DUMP_OUT}" ${base_faces} LENGTH objects 0 faces_list)
string(JSON base_vertices GET "${DUMP_OUT}" objects 0 vertices)
expect_json("${DUMP_OUT}" ${base_vertices} LENGTH objects 0 positions)
expect_json("${DUMP_OUT}" 3 LENGTH objects 0 positions 0)

dump(0 --level max ${scene})
expect_json("${DUMP_OUT}" ${records} GET objects 0 level)

# Read, but refused by the reader: the document says so, the exit code does not.
file(WRITE ${SCRATCH}/not_a_scene.txt "plain text, no scene\n")
dump(0 ${SCRATCH}/not_a_scene.txt)
expect_json("${DUMP_OUT}" 1 LENGTH errors)
expect_json("${DUMP_OUT}" 0 LENGTH objects)

# The tool's own heap running out: a document that says so, written without allocating.
dump(0 --heap-limit 1 --faces ${scene})
expect_json("${DUMP_OUT}" 1 LENGTH errors)
expect_json("${DUMP_OUT}" tlmdump GET errors 0 where)
expect_json("${DUMP_OUT}" "Not enough memory" GET errors 0 what)
expect_json("${DUMP_OUT}" 0 LENGTH objects)
# A limit the dump stays under changes nothing.
dump(0 --heap-limit 1000000000 ${scene})
expect_json("${DUMP_OUT}" 0 LENGTH errors)
expect_json("${DUMP_OUT}" 320 GET objects 0 faces)

foreach(args "" "--level" "--level;-1" "--level;two;${scene}" "--bogus;${scene}" "${scene};${scene}"
        "--heap-limit;${scene}" "--heap-limit;-5;${scene}")
  dump(2 ${args})
  if(NOT DUMP_ERR MATCHES "usage: tlmdump")
    fail("tlmdump ${args}: no usage text on stderr: ${DUMP_ERR}")
  endif()
  if(NOT DUMP_OUT STREQUAL "")
    fail("tlmdump ${args}: wrote to stdout on a usage error")
  endif()
endforeach()

dump(2 ${SCRATCH}/missing.tlm)
if(NOT DUMP_ERR MATCHES "cannot read .*missing.tlm")
  fail("a missing file is not named on stderr: ${DUMP_ERR}")
endif()
