# Cross-build to 64-bit Windows with Debian's mingw-w64 (posix threads, so that
# std::thread and std::mutex work). TARVIK_WINDOWS_PREFIX names the folder that
# scripts/windows/deps.sh filled with the Windows builds of the dependencies.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT TARVIK_WINDOWS_PREFIX AND DEFINED ENV{TARVIK_WINDOWS_PREFIX})
  set(TARVIK_WINDOWS_PREFIX $ENV{TARVIK_WINDOWS_PREFIX})
endif()
# Passed on to try_compile's projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIK_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${TARVIK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files only, never the build machine's.
if(TARVIK_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${TARVIK_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${triple}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(OPENSSL_ROOT_DIR ${TARVIK_WINDOWS_PREFIX})
endif()
set(OPENSSL_USE_STATIC_LIBS TRUE)

set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-first.cmake)

# The programs need no mingw DLL beside them: libgcc, libstdc++ and winpthread
# are linked in. Libraries named by a full path (the Connector/C import library)
# stay DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
