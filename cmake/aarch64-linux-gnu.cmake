# Builds for the board (Debian 12, arm64) with Debian's cross compiler and the multiarch arm64 Qt, which
# lives beside the host one in /usr/lib/aarch64-linux-gnu and runs the host's moc, uic and rcc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The aarch64 programs of the build (the tests) run on this machine through the user-mode emulator. The
# multiarch arm64 C library provides /lib/ld-linux-aarch64.so.1 and the emulated loader finds the arm64
# libraries in /usr/lib/aarch64-linux-gnu by itself, so no -L prefix is needed. A packager's build without
# tests needs no emulator.
find_program(QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
endif()
