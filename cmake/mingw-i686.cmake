# Cross toolchain for 32-bit Windows (PE32, i386) with MinGW-w64.
# QVA_MINGW_FLAVOR picks Debian's thread model: "win32" for the product
# (no winpthread, smallest static link), "posix" for GoogleTest programs,
# which need std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
if(NOT QVA_MINGW_FLAVOR)
  set(QVA_MINGW_FLAVOR win32)
endif()
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${QVA_MINGW_FLAVOR})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${QVA_MINGW_FLAVOR})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
