# Test helpers shared by the native and the Windows builds.
find_package(GTest REQUIRED)

function(kor_link_jpeg target)
  find_package(JPEG REQUIRED)
  target_link_libraries(${target} PUBLIC JPEG::JPEG)
endfunction()

# One executable per test source file. Natively every case is its own CTest entry;
# the Windows builds register one entry per executable, since every Wine start costs time.
function(kor_add_test_dir dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" prefix ${rel})
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target test_${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${target} COMMAND ${target})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endfunction()
