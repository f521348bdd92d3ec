# Cross compilation for Windows with Debian's MinGW-w64 compilers (posix
# thread model). COS_MINGW_ARCH selects x86_64 (default) or i686.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED COS_MINGW_ARCH)
  set(COS_MINGW_ARCH "$ENV{COS_MINGW_ARCH}")
endif()
if(NOT COS_MINGW_ARCH)
  set(COS_MINGW_ARCH x86_64)
endif()
# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COS_MINGW_ARCH)
set(CMAKE_SYSTEM_PROCESSOR ${COS_MINGW_ARCH})
set(triplet ${COS_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
# Beside the compilers own tree, whatever roots the caller gives (the
# Qt built for the target).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_DLLTOOL ${triplet}-dlltool)
