# Cross build for Windows from Linux with mingw-w64 (make windows): the
# posix thread model's compilers, so that std::thread and std::mutex are
# there, and everything linked statically, so that the .exe files run on a
# PC without anything installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VEXO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# This GCC's -Wrestrict misfires on std::string's inlined copies at -O2 and
# above (a known false positive of GCC 12).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
