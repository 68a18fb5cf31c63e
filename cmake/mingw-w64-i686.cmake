# Cross-builds for 32-bit Windows (x86) with Debian's mingw-w64 (g++-mingw-w64-i686-posix), e.g.
#   cmake -S . -B build-windows32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Everything else as for 64-bit Windows (cmake/mingw-w64.cmake).
set(PELQOR_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
# 32-bit x86 computes float and double on the x87 unit by default, keeping 64-bit significands
# between operations and rounding only at stores, so a single or double figure could come out
# other than on x86-64. SSE2 (every processor 32-bit Windows 8 and later runs on) computes them
# as x86-64 does; long double stays on the x87 unit, 80-bit, as on every x86.
# Windows keeps a 32-bit thread's stack aligned to 4 bytes only (window procedures, the sound
# output's callbacks): every function that keeps a 16-byte SSE value there realigns its frame.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
# Up to 4 GB of address space where it runs on 64-bit Windows, 2 GB (as without) on 32-bit.
set(PELQOR_MINGW_LINKER_FLAGS "-Wl,--large-address-aware")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
