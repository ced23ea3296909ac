# Cross build for 64-bit ARM Linux with Debian's cross compiler; the tests run
# under qemu-user, with the target's libraries from the cross sysroot.
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PECKSIM_TARGET_TRIPLE aarch64-linux-gnu)
# Debian's cross compiler, unless the command line names another: Clang
# (-DCMAKE_CXX_COMPILER=clang++) targets the triple and uses its libraries.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${PECKSIM_TARGET_TRIPLE}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${PECKSIM_TARGET_TRIPLE}-g++)
endif()
set(CMAKE_C_COMPILER_TARGET ${PECKSIM_TARGET_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PECKSIM_TARGET_TRIPLE})

set(PECKSIM_TARGET_ROOT /usr/${PECKSIM_TARGET_TRIPLE})
find_program(PECKSIM_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PECKSIM_QEMU} -L ${PECKSIM_TARGET_ROOT})

# Libraries and packages for the target only (GoogleTest built for it among
# them, through CMAKE_PREFIX_PATH); programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${PECKSIM_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
