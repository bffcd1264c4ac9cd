# Cross build for Linux on 32-bit ARM (Debian armhf: ARMv7, hard float) with
# Debian's cross compilers (g++-arm-linux-gnueabihf); the target's programs
# and tests run on this machine through qemu's user mode (qemu-user), with
# the target's libraries from /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
# The processor as Debian names the package architecture: armhf.
set(CMAKE_SYSTEM_PROCESSOR armhf)

# Both compilers: GoogleTest, built here for the target, enables C as well.
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the target's test binary through it;
# the end-to-end tests start the program through it too, and
# tools/check-install reads it from the cache to run the installed program.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-arm;-L;/usr/arm-linux-gnueabihf"
    CACHE STRING "How this machine runs the target's programs")
