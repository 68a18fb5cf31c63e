# Cross-builds for Windows with Debian's mingw-w64 (posix threads), e.g.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# for 64-bit Windows (x86-64); cmake/mingw-w64-i686.cmake sets PELQOR_MINGW_TRIPLET and includes
# this file for 32-bit Windows (x86). The programs and tests run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR).
if(NOT PELQOR_MINGW_TRIPLET)
  set(PELQOR_MINGW_TRIPLET x86_64-w64-mingw32)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PELQOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELQOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELQOR_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PELQOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One .exe with no DLLs beside it: the GCC runtime, the C++ library and winpthread linked in.
# The main thread gets the 8 MB stack it has on Linux (Windows gives 1 MB by default).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,8388608 ${PELQOR_MINGW_LINKER_FLAGS}")
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
