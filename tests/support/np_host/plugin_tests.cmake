# Included from tests/CMakeLists.txt, in its scope, where the test executables and their
# CTest entries live.
# The tests of the Netscape host run the module in np_host; they get both paths as
# Windows paths and are built after both. They run alone: their windows, the cursor they
# move and the screen they read back are shared with every other program on the display.
get_property(kor_test_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${kor_test_targets})
  if(target MATCHES "^test_plugin_netscape_")
    add_dependencies(${target} np_host npkor)
    target_link_libraries(${target} PRIVATE version)
    set_tests_properties(${target} PROPERTIES RUN_SERIAL TRUE)
    target_compile_definitions(${target} PRIVATE KOR_NP_HOST="Z:$<TARGET_FILE:np_host>"
                                                 KOR_NPKOR_MODULE="Z:$<TARGET_FILE:npkor>")
  endif()
endforeach()
