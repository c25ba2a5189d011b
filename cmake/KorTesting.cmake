# Test helpers shared by the native and the Windows builds.
find_package(GTest REQUIRED)

# Links target with libjpeg: Debian's libjpeg-dev natively, the cross-built static
# libjpeg-turbo in the Windows builds (see KorWindows.cmake).
function(kor_link_jpeg target)
  find_package(JPEG REQUIRED)
  target_link_libraries(${target} PUBLIC JPEG::JPEG)
endfunction()

# Where tests find files. Every test executable and kor_testsupport get two compile
# definitions, string literals of absolute directories without a trailing slash:
#   KOR_TEST_DATA_DIR    checked-in fixtures, the source tree's tests/data
#   KOR_TEST_OUTPUT_DIR  fixtures made at build time and scratch output of tests,
#                        tests/data in the build tree
# Use them as fopen(KOR_TEST_DATA_DIR "/name.bin", "rb"). In the Windows builds they are
# Z:/... paths (Wine maps the Unix root to drive Z:), so the same code opens the same
# file in all three builds. A fixture made at build time is a custom command whose
# output lies in KOR_TEST_OUTPUT_DIR, added to the kor_test_fixtures target in
# tests/CMakeLists.txt; every test executable depends on that target. Native test
# cases run in parallel, so scratch files need names of their own per test case.
set(KOR_TEST_OUTPUT_DIR_HOST ${CMAKE_BINARY_DIR}/tests/data)
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(KOR_TEST_DATA_DIR_TARGET "Z:${PROJECT_SOURCE_DIR}/tests/data")
  set(KOR_TEST_OUTPUT_DIR_TARGET "Z:${KOR_TEST_OUTPUT_DIR_HOST}")
else()
  set(KOR_TEST_DATA_DIR_TARGET "${PROJECT_SOURCE_DIR}/tests/data")
  set(KOR_TEST_OUTPUT_DIR_TARGET "${KOR_TEST_OUTPUT_DIR_HOST}")
endif()
file(MAKE_DIRECTORY ${KOR_TEST_OUTPUT_DIR_HOST})

function(kor_test_paths target)
  target_compile_definitions(${target} PRIVATE
    KOR_TEST_DATA_DIR="${KOR_TEST_DATA_DIR_TARGET}"
    KOR_TEST_OUTPUT_DIR="${KOR_TEST_OUTPUT_DIR_TARGET}")
endfunction()

# Tests of failing allocations ask the heap for absurd sizes and expect a null
# result, which the sanitizers' allocators turn into an abort unless told otherwise.
set(KOR_TEST_PROPERTIES TIMEOUT 300)
if(KOR_SANITIZE MATCHES "thread")
  list(APPEND KOR_TEST_PROPERTIES ENVIRONMENT "TSAN_OPTIONS=allocator_may_return_null=1")
elseif(KOR_SANITIZE MATCHES "address")
  list(APPEND KOR_TEST_PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
endif()

# One executable per test source file. Natively every case is its own CTest entry;
# the Windows builds register one entry per executable, since every Wine start costs
# time (CMAKE_CROSSCOMPILING_EMULATOR runs it under Wine).
function(kor_add_test_dir dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" prefix ${rel})
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target test_${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gmock GTest::gtest GTest::gtest_main)
    kor_test_paths(${target})
    if(TARGET kor_test_fixtures)
      add_dependencies(${target} kor_test_fixtures)
    endif()
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
      set_tests_properties(${target} PROPERTIES TIMEOUT 600)
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${KOR_TEST_PROPERTIES})
    endif()
  endforeach()
endfunction()
