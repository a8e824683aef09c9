# Cross-compiles the Windows x86 binaries with MinGW-w64 (posix thread model), for the
# 32-bit programs (script hosts, office macros, older automation clients) that can load
# only a 32-bit in-process server. Run-time libraries are linked statically.
#
# --kill-at drops the @N suffix that stdcall exports get on x86, so that the names in the
# .def file are the names the DLL exports; --enable-stdcall-fixup lets those plain names
# bind to the decorated functions without a warning each.
#
# This machine cannot run 32-bit code, so the tree builds no Windows tests: the x64 tree
# checks these binaries as data.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PK_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${PK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${PK_MINGW_PREFIX}-windres)
set(PK_WIDL            ${PK_MINGW_PREFIX}-widl)
set(PK_WIDL_MACHINE    -m32)
set(PK_WINDOWS_TESTS   OFF)

set(CMAKE_FIND_ROOT_PATH /usr/${PK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++ -Wl,--kill-at -Wl,--enable-stdcall-fixup")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--kill-at -Wl,--enable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--kill-at -Wl,--enable-stdcall-fixup")
