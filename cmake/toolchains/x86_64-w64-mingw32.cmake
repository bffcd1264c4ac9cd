# Cross-builds the Windows x64 program on Debian with mingw-w64 (package
# g++-mingw-w64-x86-64-posix) and runs what it builds under Wine (package
# wine64). Both compilers are named because GoogleTest's project enables C.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the target's programs through Wine. Debian's
# wine64 package leaves the program off PATH.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# One .exe that needs no DLL beside it: the C and C++ runtimes and the
# threading library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
