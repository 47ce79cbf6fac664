# Included by tests/CMakeLists.txt in a cross build: what it takes to run the aarch64 tests on this machine
# through CMAKE_CROSSCOMPILING_EMULATOR (set by the toolchain file), with no binfmt registration.

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The tests of a cross build run through CMAKE_CROSSCOMPILING_EMULATOR, which is not set: "
                        "install qemu-user-static (scripts/setup-board-build.sh) or configure with -DBUILD_TESTING=OFF")
endif()

# The fake sudo is started by name through PATH, mostly by the host's /bin/sh, and the kernel cannot run an
# aarch64 program without binfmt: build it for the host with the host's compiler, from its one source file
# (it needs no library but the standard one). The sandbox, which the tests start directly, likewise.
find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
function(add_host_helper target name source)
    set(program ${CMAKE_CURRENT_BINARY_DIR}/host/libexec/update_check/${name})
    add_custom_command(OUTPUT ${program}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host/libexec/update_check
        COMMAND ${HOST_CXX} -std=c++17 -O2 -Wall -Wextra -static -o ${program} ${source}
        DEPENDS ${source}
        COMMENT "Building the ${name} for the host"
        VERBATIM)
    add_custom_target(host_${target} DEPENDS ${program})
    add_executable(${target} IMPORTED)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${program})
endfunction()
add_host_helper(fake_sudo sudo ${PROJECT_SOURCE_DIR}/tools/sandbox/fakesudo.cpp)
add_host_helper(sandbox_program sandbox ${PROJECT_SOURCE_DIR}/tools/sandbox/sandbox.cpp)

# Qt's child processes need the fork that the emulator supports; see kit/noclonepidfd.c.
enable_language(C)
add_library(noclonepidfd MODULE ${CMAKE_CURRENT_SOURCE_DIR}/kit/noclonepidfd.c)
set_target_properties(noclonepidfd PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/kit)

# One program rather than a command line: the scenario tests receive the emulator as a single definition.
string(JOIN " " EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
set(PRELOAD ${CMAKE_CURRENT_BINARY_DIR}/kit/libnoclonepidfd.so)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/kit/emulator.in ${CMAKE_CURRENT_BINARY_DIR}/kit/emulator
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_BINARY_DIR}/kit/emulator)

# Every test depends on the fake sudo, so these are built before any test can run.
add_dependencies(fake_sudo host_fake_sudo host_sandbox_program noclonepidfd)
