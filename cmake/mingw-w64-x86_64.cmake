# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers. The
# posix-thread variants are the ones whose C++ library has std::thread and
# std::mutex. Programs run under wine when CTest or a build step runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARVEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZARVEL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZARVEL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Dependencies cross-built for this target live under ZARVEL_WIN_PREFIX (set
# by the build script); nothing of the Linux system's own is ever picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVEL_MINGW_TRIPLET} ${ZARVEL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVEL_WIN_PREFIX)
if(ZARVEL_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${ZARVEL_WIN_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(OPENSSL_ROOT_DIR ${ZARVEL_WIN_PREFIX})
endif()
set(OPENSSL_USE_STATIC_LIBS TRUE)

# The compiler's own run-time (libgcc, libstdc++, winpthread) goes into each
# program, so a headless program is one .exe with nothing to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(ZARVEL_WINE NAMES wine wine64)
if(ZARVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARVEL_WINE})
endif()
