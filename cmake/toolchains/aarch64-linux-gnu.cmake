# Cross build for Linux on AArch64 with Debian's cross compilers
# (g++-aarch64-linux-gnu); the target's programs and tests run on this
# machine through qemu's user mode (qemu-user), with the target's libraries
# from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# Both compilers: GoogleTest, built here for the target, enables C as well.
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the target's test binary through it;
# the end-to-end tests start the program through it too, and
# tools/check-install reads it from the cache to run the installed program.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-aarch64;-L;/usr/aarch64-linux-gnu"
    CACHE STRING "How this machine runs the target's programs")
