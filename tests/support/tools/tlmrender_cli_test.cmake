# Runs tlmrender as a program: cmake -DTLMRENDER=... -DTLMENCODE=... -DSCRATCH=dir -P this file.
# A scene written by tlmencode becomes a PNG in every mode and at both depths (exit 0); a
# file that is no scene still gives a picture and names the reader's error on stderr;
# bad arguments and a missing file exit with 2.

function(fail)
  message(FATAL_ERROR ${ARGN})
endfunction()

function(render expected_rc)
  execute_process(COMMAND ${TLMRENDER} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL expected_rc)
    fail("tlmrender ${ARGN}: exit code ${rc}, expected ${expected_rc}\n${err}")
  endif()
  set(RENDER_ERR "${err}" PARENT_SCOPE)
endfunction()

# The PNG signature and an IHDR of width x height.
function(expect_png path width height)
  if(NOT EXISTS ${path})
    fail("no picture ${path}")
  endif()
  file(READ ${path} head LIMIT 24 HEX)
  if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452")
    fail("${path} is no PNG: ${head}")
  endif()
  string(SUBSTRING "${head}" 32 16 size)
  math(EXPR w "0x${size}" OUTPUT_FORMAT DECIMAL)
  string(SUBSTRING "${size}" 0 8 w_hex)
  string(SUBSTRING "${size}" 8 8 h_hex)
  math(EXPR w "0x${w_hex}")
  math(EXPR h "0x${h_hex}")
  if(NOT w EQUAL width OR NOT h EQUAL height)
    fail("${path} is ${w} x ${h}, expected ${width} x ${height}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(scene ${SCRATCH}/sphere.tlm)
execute_process(COMMAND ${TLMENCODE} --base 20 builtin:sphere:2 ${scene}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("tlmencode could not write the fixture (${rc}): ${err}")
endif()

foreach(mode wire points flat gouraud intensity textured)
  foreach(bpp 32 16)
    render(0 ${scene} --out ${SCRATCH}/${mode}_${bpp}.png --size 96x64 --mode ${mode} --bpp ${bpp} --level 3)
    expect_png(${SCRATCH}/${mode}_${bpp}.png 96 64)
  endforeach()
endforeach()

file(WRITE ${SCRATCH}/not_a_scene.tlm "this is no scene")
render(0 ${SCRATCH}/not_a_scene.tlm --out ${SCRATCH}/not_a_scene.png --size 32x32)
expect_png(${SCRATCH}/not_a_scene.png 32 32)
if(RENDER_ERR STREQUAL "")
  fail("no reader error on stderr for a file that is no scene")
endif()

render(2 ${SCRATCH}/missing.tlm --out ${SCRATCH}/missing.png)
render(2 ${scene})
render(2 ${scene} --out ${SCRATCH}/x.png --size 0x10)
render(2 ${scene} --out ${SCRATCH}/x.png --mode shiny)
render(2 ${scene} --out ${SCRATCH}/x.png --bpp 24)
render(2 ${scene} --out ${SCRATCH}/x.png --level -1)
render(2 --out ${SCRATCH}/x.png)
