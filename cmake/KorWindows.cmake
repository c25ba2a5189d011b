# The Windows cross builds: their dependencies and how their programs run.
#
# Dependencies are built once, at configure time, with the same toolchain file and
# installed into ${KOR_DEPS_PREFIX} in the build tree; a stamp per dependency keeps a
# later configure from rebuilding them. Delete ${CMAKE_BINARY_DIR}/deps to force it.
#   GoogleTest   from Debian's googletest sources in /usr/src/googletest
#   libjpeg      libjpeg-turbo from Debian's source package, fetched by
#                cmake/fetch-debian-source.sh into KOR_DEPS_SOURCE_DIR
#
# Programs run under Wine through ${KOR_WINE}, a wrapper generated into the build tree
# that gives this build its own prefix (${CMAKE_BINARY_DIR}/wineprefix). It becomes the
# CROSSCOMPILING_EMULATOR of every executable, so add_test() and custom commands that
# run a built program go through it.

# The toolchain file's flags are only defaults that a -DCMAKE_CXX_FLAGS=... replaces;
# these must not go missing.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_link_options(-static-libgcc -static-libstdc++ -static)

set(KOR_DEPS_DIR ${CMAKE_BINARY_DIR}/deps)
set(KOR_DEPS_PREFIX ${KOR_DEPS_DIR}/install)
set(KOR_DEPS_SOURCE_DIR ${KOR_DEPS_DIR}/src CACHE PATH
    "Where Debian source packages for the Windows dependencies are unpacked; may be shared between build trees")
set(KOR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")

cmake_host_system_information(RESULT _kor_cores QUERY NUMBER_OF_LOGICAL_CORES)

# Configures, builds and installs one dependency unless its stamp says it is there.
function(kor_build_windows_dep name source_dir)
  set(build_dir ${KOR_DEPS_DIR}/${name}-build)
  set(log ${KOR_DEPS_DIR}/${name}.log)
  set(stamp ${KOR_DEPS_DIR}/${name}.stamp)
  set(key "${source_dir};${ARGN};${CMAKE_TOOLCHAIN_FILE}")
  if(EXISTS ${stamp})
    file(READ ${stamp} old_key)
    if(old_key STREQUAL key)
      return()
    endif()
  endif()
  message(STATUS "Building ${name} for Windows (log: ${log})")
  file(REMOVE_RECURSE ${build_dir})
  file(WRITE ${log} "")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -G ${CMAKE_GENERATOR} -S ${source_dir} -B ${build_dir}
            -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${KOR_DEPS_PREFIX}
            -Wno-dev ${ARGN}
    OUTPUT_FILE ${log} ERROR_FILE ${log} RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build_dir} --parallel ${_kor_cores}
                    OUTPUT_FILE ${log}.build ERROR_FILE ${log}.build RESULT_VARIABLE rc)
  endif()
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${build_dir}
                    OUTPUT_FILE ${log}.install ERROR_FILE ${log}.install RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Building ${name} for Windows failed (${rc}); see ${log}*")
  endif()
  file(WRITE ${stamp} "${key}")
endfunction()

if(NOT EXISTS ${KOR_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KOR_GTEST_SOURCE_DIR} (apt-get install googletest)")
endif()
kor_build_windows_dep(googletest ${KOR_GTEST_SOURCE_DIR} -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)

execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/fetch-debian-source.sh libjpeg-turbo ${KOR_DEPS_SOURCE_DIR}
  OUTPUT_VARIABLE _kor_jpeg_source OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_FILE ${KOR_DEPS_DIR}/libjpeg-turbo-fetch.log
  RESULT_VARIABLE _kor_rc)
if(NOT _kor_rc EQUAL 0)
  message(FATAL_ERROR "Fetching the libjpeg-turbo source package failed; see ${KOR_DEPS_DIR}/libjpeg-turbo-fetch.log")
endif()
# Without SIMD no assembler is needed; decoding speed does not matter for the tests.
kor_build_windows_dep(libjpeg-turbo ${_kor_jpeg_source}
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF)

# find_package and find_library look only below the root paths in a cross build.
list(APPEND CMAKE_FIND_ROOT_PATH ${KOR_DEPS_PREFIX})
set(GTest_DIR ${KOR_DEPS_PREFIX}/lib/cmake/GTest CACHE PATH "GoogleTest built for this Windows build" FORCE)
set(JPEG_INCLUDE_DIR ${KOR_DEPS_PREFIX}/include CACHE PATH "libjpeg built for this Windows build" FORCE)
set(JPEG_LIBRARY_RELEASE ${KOR_DEPS_PREFIX}/lib/libjpeg.a CACHE FILEPATH "libjpeg built for this Windows build" FORCE)

# Wine: the 32-bit loader runs i686 programs in a 32-bit prefix, the 64-bit loader
# (Debian 12 keeps it outside PATH as /usr/lib/wine/wine64) x86_64 programs.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(KOR_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin)
  set(_kor_winearch win64)
else()
  find_program(KOR_WINE_LOADER NAMES wine PATHS /usr/lib/wine /opt/wine-stable/bin)
  set(_kor_winearch win32)
endif()
find_program(KOR_WINESERVER NAMES wineserver PATHS /usr/lib/wine /opt/wine-stable/bin)
if(NOT KOR_WINE_LOADER OR NOT KOR_WINESERVER)
  message(WARNING "Wine not found: the Windows tests cannot run (apt-get install wine wine32 wine64)")
endif()

set(KOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KOR_WINE ${CMAKE_BINARY_DIR}/kor-wine)
file(CONFIGURE OUTPUT ${KOR_WINE} @ONLY CONTENT [[#!/bin/sh
# Runs a Windows program of this build under Wine in the build's own prefix.
# "kor-wine --init" only makes sure the prefix exists; the first run makes it
# otherwise, under a lock, so programs may start in parallel from the beginning.
export WINEPREFIX="@KOR_WINEPREFIX@"
export WINEARCH=@_kor_winearch@
export WINEDEBUG=-all
# Overrides the caller sets (a test run without opengl32) come after ours.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
if [ ! -f "$WINEPREFIX/.kor-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kor-ready" ]; then
      rm -rf "$WINEPREFIX"
      "@KOR_WINE_LOADER@" wineboot -i >"$WINEPREFIX.log" 2>&1 &&
        "@KOR_WINESERVER@" -w &&
        touch "$WINEPREFIX/.kor-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
  if [ ! -f "$WINEPREFIX/.kor-ready" ]; then
    echo "kor-wine: could not initialise $WINEPREFIX (see $WINEPREFIX.log)" >&2
    exit 125
  fi
fi
if [ "$1" = "--init" ]; then
  exit 0
fi
# The prefix's server and its system processes (services.exe, winedevice.exe, ...)
# start with the first program of a session and inherit that program's output.
# CTest waits for the end of a test's output, so the test that happened to start
# them would seem to run for as long as they live. So the program writes into a
# file of its own, which is passed on once the program has exited.
out=$(mktemp "${TMPDIR:-/tmp}/kor-wine.XXXXXX") || exit 125
"@KOR_WINE_LOADER@" "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
]])
file(CHMOD ${KOR_WINE} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KOR_WINE})

# Make the prefix while the build compiles, not when the first test starts.
add_custom_command(OUTPUT ${KOR_WINEPREFIX}/.kor-ready
                   COMMAND ${KOR_WINE} --init
                   COMMENT "Initialising the Wine prefix")
add_custom_target(kor_wineprefix ALL DEPENDS ${KOR_WINEPREFIX}/.kor-ready)

# The Win32 libraries the viewer's Windows-only code calls. DirectDraw, OpenGL, GLU and
# URLMON are loaded at run time by name and are never linked.
function(kor_link_win32 target)
  target_link_libraries(${target} PUBLIC user32 gdi32 vfw32 ole32 oleaut32 uuid advapi32 comctl32)
endfunction()
