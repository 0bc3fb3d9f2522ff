# Cross-building for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, whose C++
# library has std::thread). scripts/build-windows uses it; the libraries that Debian does not
# ship for mingw (libzip, GoogleTest) are looked for in VANTORELL_MINGW_PREFIX, where that script
# builds them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

if(NOT VANTORELL_MINGW_PREFIX)
  if(DEFINED ENV{VANTORELL_MINGW_PREFIX})
    set(VANTORELL_MINGW_PREFIX "$ENV{VANTORELL_MINGW_PREFIX}")
  elseif(DEFINED ENV{VANTORELL_DEPS_CACHE})
    set(VANTORELL_MINGW_PREFIX "$ENV{VANTORELL_DEPS_CACHE}/mingw-w64")
  else()
    set(VANTORELL_MINGW_PREFIX "$ENV{HOME}/.cache/vantorell/mingw-w64")
  endif()
endif()
# try_compile projects read this file again: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTORELL_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${VANTORELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
