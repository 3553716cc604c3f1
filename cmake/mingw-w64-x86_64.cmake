# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads).
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs are linked statically against libgcc, libstdc++ and winpthread, so
# an .exe runs without any DLL beside it. Tests run through wine when the
# build enables them (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZRCART_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZRCART_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZRCART_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZRCART_MINGW_TRIPLE}-windres)

# Libraries and headers only from the cross sysroot and from the prefixes in
# ZRCART_MINGW_PREFIXES (a list: libraries built for the target, such as a Qt
# for mingw, -DZRCART_MINGW_PREFIXES=/path/to/qt); programs from the host.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZRCART_MINGW_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${ZRCART_MINGW_TRIPLE} ${ZRCART_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL beside the program: the runtime libraries go into every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# Libraries found in the sysroot are linked statically too (libz.a, not zlib1.dll).
set(ZLIB_USE_STATIC_LIBS ON)

# The Windows 7 API (CancelIoEx came with Vista).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZRCART_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(ZRCART_WINE64 NAMES wine64 wine)
  if(ZRCART_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZRCART_WINE64})
  endif()
endif()
