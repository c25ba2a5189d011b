# Shared part of the MinGW-w64 cross toolchains. The including file sets
# KOR_MINGW_TRIPLE and KOR_MINGW_ARCH_FLAGS before it includes this one.
#
# The posix thread model is required: the portable code uses std::thread and
# std::mutex, which the win32 model of this compiler generation does not provide.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

find_program(CMAKE_C_COMPILER NAMES ${KOR_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KOR_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -ffp-contract=off and the SSE flags keep floating-point results equal to the
# native build's; they also reach the dependencies built with this file.
set(CMAKE_C_FLAGS_INIT "${KOR_MINGW_ARCH_FLAGS} -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "${KOR_MINGW_ARCH_FLAGS} -ffp-contract=off")

# Everything static, winpthread included, so the programs run under Wine (and the
# module loads in a browser) without MinGW DLLs beside them.
set(KOR_MINGW_LINK_FLAGS "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${KOR_MINGW_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${KOR_MINGW_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${KOR_MINGW_LINK_FLAGS}")
