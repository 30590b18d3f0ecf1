# Shared settings for Cogwright's own targets.

set(COGWRIGHT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2
    # Designated initializers that leave members at their defaults are intended.
    -Wno-missing-field-initializers)
if(COGWRIGHT_WERROR)
  list(APPEND COGWRIGHT_WARNINGS -Werror)
endif()

# OCCT's headers raise deprecation warnings of their own: include them as system headers.
# Only kernel/occt/ and the tests that need real geometry link this.
add_library(cogwright_occt INTERFACE)
target_include_directories(cogwright_occt SYSTEM INTERFACE ${OpenCASCADE_INCLUDE_DIR})
target_link_libraries(cogwright_occt INTERFACE
    TKernel TKMath TKG2d TKG3d TKGeomBase TKBRep TKGeomAlgo TKTopAlgo TKPrim TKBO TKBool
    TKFillet TKOffset TKShHealing TKMesh TKSTEP TKSTEPBase TKSTEPAttr TKSTEP209 TKXSBase
    # Glyph outlines as faces (StdPrs_BRepFont) and the font manager.
    TKV3d TKService)

# cogwright_library(NAME SOURCES... [DEPENDS targets...] [PRIVATE_DEPENDS targets...])
# A static library of Cogwright's own code; includes are written from the repository root.
# DEPENDS are the libraries its headers include, which reach every user of it; the
# PRIVATE_DEPENDS only its own sources see. A static library passes both on to the link.
function(cogwright_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${COGWRIGHT_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# Links the kernel's OCCT implementation whole into a test or benchmark program, which
# calls it directly rather than through the engine's module.
function(cogwright_link_kernel name)
  if(TARGET cogwright_kernel_occt)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,cogwright_kernel_occt>")
  endif()
endfunction()

# cogwright_test(NAME SOURCES... [DEPENDS targets...])
# One GoogleTest executable, registered with CTest. Tests can find the built programs
# through COGWRIGHT_BIN_DIR and the repository through COGWRIGHT_SOURCE_DIR.
function(cogwright_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${COGWRIGHT_WARNINGS})
  target_compile_definitions(${name} PRIVATE
      COGWRIGHT_BIN_DIR="${COGWRIGHT_BIN_DIR}"
      COGWRIGHT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      COGWRIGHT_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE cogwright_test_support ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  cogwright_link_kernel(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
endfunction()

# cogwright_bench(NAME SOURCES... [DEPENDS targets...])
function(cogwright_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_options(${name} PRIVATE ${COGWRIGHT_WARNINGS})
  target_compile_definitions(${name} PRIVATE
      COGWRIGHT_BIN_DIR="${COGWRIGHT_BIN_DIR}"
      COGWRIGHT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      COGWRIGHT_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark benchmark::benchmark_main)
  cogwright_link_kernel(${name})
  set_property(GLOBAL APPEND PROPERTY COGWRIGHT_BENCHMARKS ${name})
endfunction()

# cogwright_version_source(OUTPUT VERSION)
# Writes the one source file that defines kEngineVersion as VERSION. The engine links the
# project's version; a program linked with another such file reports that version instead.
function(cogwright_version_source output version)
  set(COGWRIGHT_VERSION_TEXT ${version})
  configure_file(${CMAKE_SOURCE_DIR}/engine/version.cpp.in ${output} @ONLY)
endfunction()

# cogwright_wants(FOLDER RESULT): whether FOLDER is part of this build (see COGWRIGHT_ONLY).
function(cogwright_wants dir result)
  if(NOT COGWRIGHT_ONLY OR dir IN_LIST COGWRIGHT_ONLY)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
