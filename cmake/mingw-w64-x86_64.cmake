# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads variant) and runs the results
# under Wine. The runtime is linked statically, so the executables need no compiler DLLs beside them.
#   cmake --preset windows      # after scripts/windows-deps has built PCRE2 and GoogleTest
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Libraries that Debian does not ship for mingw are built once by scripts/windows-deps into this prefix.
set(QINGHUA_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" CACHE PATH
    "Prefix of the cross-built PCRE2 and GoogleTest")
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${QINGHUA_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${QINGHUA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${QINGHUA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test discovery and ctest start the Windows executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")
