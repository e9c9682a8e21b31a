# Adds every folder below ROOT that holds a CMakeLists.txt, outermost first.
function(tarvik_add_tree root)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${root})
    return()
  endif()
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${d} ${CMAKE_BINARY_DIR}/${d})
  endforeach()
endfunction()

# Precompiled headers (cmake/tarvik_pch.h, and cmake/tarvik_test_pch.h for the
# tests) are off by default: the compiler maps the .gch file copy-on-write and
# writes to most of its pages, and on a virtual machine those faults cost more
# system time than the header parsing they save (about 2-3 s per file, paid
# also by the files that never include nlohmann-json).
option(TARVIK_PCH "Precompile the heaviest headers" OFF)
if(TARVIK_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/tarvik_pch.cpp "// the precompiled header's own unit\n")
  add_library(tarvik_pch OBJECT ${CMAKE_BINARY_DIR}/tarvik_pch.cpp)
  target_link_libraries(tarvik_pch PUBLIC nlohmann_json::nlohmann_json)
  target_precompile_headers(tarvik_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tarvik_pch.h)
  # Says so when a target could not use it, instead of slowing down silently.
  add_compile_options(-Winvalid-pch)
endif()
function(tarvik_use_pch target)
  if(TARVIK_PCH)
    target_precompile_headers(${target} REUSE_FROM tarvik_pch)
  endif()
endfunction()
# Tests reuse their own, made on the first test target.
function(tarvik_use_test_pch target)
  if(NOT TARVIK_PCH)
    return()
  endif()
  if(NOT TARGET tarvik_pch_test)
    file(WRITE ${CMAKE_BINARY_DIR}/tarvik_pch_test.cpp "// the tests' precompiled header's own unit\n")
    add_library(tarvik_pch_test OBJECT ${CMAKE_BINARY_DIR}/tarvik_pch_test.cpp)
    target_include_directories(tarvik_pch_test PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(tarvik_pch_test PUBLIC nlohmann_json::nlohmann_json GTest::gtest)
    target_precompile_headers(tarvik_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tarvik_test_pch.h)
  endif()
  target_precompile_headers(${target} REUSE_FROM tarvik_pch_test)
endfunction()

# A library's files are compiled together, sixteen to a unit, so the heavy
# headers (nlohmann-json, the standard library's) are parsed once per unit: a
# cold build takes about a third of the time, which is what lets the test
# command's Windows cross-build fit on a small machine. File-local helpers of
# one library therefore need distinct names (or one shared definition).
option(TARVIK_UNITY "Compile a library's files together" ON)
set(TARVIK_UNITY_BATCH 16 CACHE STRING "Files per unit when TARVIK_UNITY is on")

# tarvik_library(name SOURCES a.cpp ... DEPS lib ...)
function(tarvik_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(TARVIK_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVIK_UNITY_BATCH})
    # An included file's local types live in its anonymous namespace, which gcc flags as a header's.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  tarvik_use_pch(${name})
endfunction()

option(TARVIK_TEST_UNITY "Compile the test files of a target together" ON)

# tarvik_test(name SOURCES a_test.cpp ... DEPS lib ...)
# Tests that need MariaDB read its address from TARVIK_TEST_DB_* and skip without it.
function(tarvik_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} tarvik_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # The target's test files are compiled together, up to eight in one unit, so
  # GoogleTest, nlohmann-json and the project's headers are parsed once per unit
  # (a third of the tests' compile time). File-local helpers of one test target
  # therefore need distinct names. Product sources a test lists stay on their own.
  if(TARVIK_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # An included test file's fixtures live in its anonymous namespace, which gcc flags as a header's.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    foreach(src IN LISTS A_SOURCES)
      get_filename_component(abs ${src} ABSOLUTE)
      if(NOT abs MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  tarvik_use_test_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# Files that include httplib.h must see the package's flags, or class layouts differ.
function(tarvik_use_httplib target)
  target_link_libraries(${target} PUBLIC PkgConfig::HTTPLIB)
endfunction()
