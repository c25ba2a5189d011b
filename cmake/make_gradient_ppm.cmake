# cmake -DOUTPUT=file.ppm -P make_gradient_ppm.cmake
# Writes a 48x32 plain (P3) PPM: red rises with x, green with y, blue with x+y.
# Smooth ramps keep JPEG errors small, so a decoder test can compare pixels closely.
# tests/core/jpeg_smoke_test.cpp relies on these formulas through the file only.
set(width 48)
set(height 32)
set(text "P3\n${width} ${height}\n255\n")
math(EXPR last_x "${width} - 1")
math(EXPR last_y "${height} - 1")
foreach(y RANGE ${last_y})
  set(row "")
  foreach(x RANGE ${last_x})
    math(EXPR r "${x} * 255 / ${last_x}")
    math(EXPR g "${y} * 255 / ${last_y}")
    math(EXPR b "(${x} + ${y}) * 255 / (${last_x} + ${last_y})")
    string(APPEND row "${r} ${g} ${b} ")
  endforeach()
  string(APPEND text "${row}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
