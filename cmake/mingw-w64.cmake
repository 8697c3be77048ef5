# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). The libraries come from scripts/windows-deps: pass its folder as
# LORVANE_WINDOWS_DEPS (cache variable or environment), e.g.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DLORVANE_WINDOWS_DEPS=$HOME/.cache/lorvane/windows-deps/current -DLORVANE_BUILD_GUI=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${LORVANE_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LORVANE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT LORVANE_WINDOWS_DEPS AND DEFINED ENV{LORVANE_WINDOWS_DEPS})
    set(LORVANE_WINDOWS_DEPS $ENV{LORVANE_WINDOWS_DEPS})
endif()
set(LORVANE_WINDOWS_DEPS "${LORVANE_WINDOWS_DEPS}" CACHE PATH "Prefix that scripts/windows-deps filled")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LORVANE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${LORVANE_MINGW_TRIPLE})
if(LORVANE_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${LORVANE_WINDOWS_DEPS})
    # pkg-config (cpp-httplib) looks only at the prefix's own files.
    set(ENV{PKG_CONFIG_LIBDIR} ${LORVANE_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Hardened as far as MinGW-w64 allows, everything compiled with this file alike (the launcher and
# the libraries of scripts/windows-deps and scripts/windows-qt): the stack protector, fortified
# library calls in the optimised configurations (they need optimisation), and ASLR with high
# entropy and DEP written into every program's and DLL's header. GCC 12 has no control flow guard
# for MinGW. Linking with -fstack-protector-strong brings in libssp, which both checks need.
# __FILE__ names a source by its path inside the source or build folder, never this machine's.
foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_INIT "-fstack-protector-strong \
-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/= -fmacro-prefix-map=${CMAKE_BINARY_DIR}/=")
    foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
        set(CMAKE_${lang}_FLAGS_${config}_INIT "-D_FORTIFY_SOURCE=2")
    endforeach()
endforeach()
# Every program and DLL is linked statically: under Wine (and on a player's machine) no MinGW runtime
# DLL has to sit beside it.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT
        "-static -fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--high-entropy-va")
endforeach()
# The libraries in the prefix are static ones.
set(CURL_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
