# The portable core of the installer: archive format and reader, inflation
# call, run engine, path rules, texts. No windows.h; built for the host (unit
# tests, assembler) and for Windows (the stub). Its sources live beside the
# Win32 code of their subsystem; this file only gathers them, for the top
# level and for a standalone build of the assembler.
add_library(quarvel_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/Str.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/ByteSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveTrailer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/Windows1252.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/Inflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system/PathRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system/PeLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/RunEngine.cpp
)
target_include_directories(quarvel_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  target_compile_options(quarvel_core PRIVATE -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
                         -fno-threadsafe-statics -ffunction-sections -fdata-sections)
else()
  target_compile_options(quarvel_core PRIVATE -Wall -Wextra)
endif()
