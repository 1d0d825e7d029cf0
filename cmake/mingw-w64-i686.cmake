# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (i686, win32
# threads). SSE2, with floating point in SSE registers, is the baseline of
# the 32-bit DAW formats and the test programs: their hosts need it anyway,
# and their floats then round as in the 64-bit builds, not in x87's wider
# registers. The player's DLL runs on older processors too: the chain it
# links is built for plain i686 instead, its kernels apart with their own
# flags (luminaural_plain_isa in CMakeLists.txt). The stack is realigned by
# the compiler where needed, since hosts may call in with 4-byte alignment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_OBJDUMP ${triple}-objdump CACHE FILEPATH "")

set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Tests run the Windows programs under Wine.
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
