# Read after CMake's Windows-GNU platform rules (the toolchain file names it as
# CMAKE_USER_MAKE_RULES_OVERRIDE): a static archive wins over an import library
# of the same name, so zlib and the other libraries are linked in. The
# Connector/C DLL has only its import library, which is still found.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
