# tavrine_package(NAME [DEPENDS pkg...] [LIBS lib...] [TEST_LIBS lib...]
#                 [DIR src-subdir] [TEST_DIR tests-subdir] [EXCLUDE subdir...])
#
# One static library per package, tavrine_<NAME>, from every .cpp under
# src/<DIR> (DIR defaults to NAME), except main.cpp and the EXCLUDE
# subdirectories. Its tests are every .cpp under tests/<TEST_DIR>, likewise
# filtered, linked into one executable <NAME>_tests and registered with
# CTest. DEPENDS names lower packages (or parts of packages) only, which
# keeps the layering visible.
# Test and fuzz code is not the product: it is compiled with light
# optimisation and no debug information (about a sixth less compile time for
# its gtest-heavy files), while the libraries under test keep the product's
# flags (the top-level list). Assertions stay on; a Debug build keeps its own
# flags.
set(TAVRINE_TEST_CODE_FLAGS -O1 -g0 CACHE STRING
    "Optimisation and debug flags of test, benchmark and fuzz code")
# Test files also build in batches of a few per compiler run (CMake's unity
# build), so that gtest and the shared headers are read once per batch
# rather than once per file. File-local names must therefore be unique
# within a test executable; the README's build paragraph says how to read
# and fix a clash, and -DTAVRINE_UNITY_TESTS=OFF builds file by file.
option(TAVRINE_UNITY_TESTS "Compile test files in batches" ON)
set(TAVRINE_UNITY_BATCH 8 CACHE STRING "Files per batch")
# Product libraries that build in batches too (same flags, about half the
# compile time: their files share heavy headers). The others' file-local
# names still clash within a batch; a package joins once it builds so.
# (Named anew when the list grew, so that existing build directories take
# the new list and a clash shows in every landing, not only in a clean one.)
# The machine's libraries (value, bytecode_vm) stay file by file although
# they build in batches: in a batch GCC inlines less into their hot paths
# (a merge sort in the language ran ~6% more instructions).
set(TAVRINE_UNITY_LIBRARIES compiler language bytecode phase0 check expander appvm
    intrinsic packages tavrine tavrine_host tavrine_database llm support jsonvalue CACHE STRING
    "Product libraries compiled in batches of TAVRINE_UNITY_BATCH files")
function(tavrine_test_code target)
  target_compile_options(${target} PRIVATE
                         "$<$<CONFIG:RelWithAsserts>:${TAVRINE_TEST_CODE_FLAGS}>")
  if(TAVRINE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${TAVRINE_UNITY_BATCH})
    # Shared helpers (assemblers, fixtures, harnesses) bring names in with
    # using-declarations for their own use and are linked into several
    # executables: they compile on their own.
    file(GLOB_RECURSE helpers ${CMAKE_SOURCE_DIR}/tests/*.cpp)
    list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
    set_source_files_properties(${helpers} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

function(tavrine_package name)
  cmake_parse_arguments(P "" "DIR;TEST_DIR" "DEPENDS;LIBS;TEST_LIBS;EXCLUDE" ${ARGN})
  if(NOT P_DIR)
    set(P_DIR ${name})
  endif()
  if(NOT P_TEST_DIR)
    set(P_TEST_DIR ${P_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${P_DIR}/*.cpp)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${P_TEST_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex IN LISTS P_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/src/${P_DIR}/${ex}/")
    list(FILTER tests EXCLUDE REGEX "/tests/${P_TEST_DIR}/${ex}/")
  endforeach()
  set(deps "")
  foreach(d IN LISTS P_DEPENDS)
    list(APPEND deps tavrine_${d})
  endforeach()
  if(sources)
    add_library(tavrine_${name} STATIC ${sources})
    if(name IN_LIST TAVRINE_UNITY_LIBRARIES)
      set_target_properties(tavrine_${name} PROPERTIES UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${TAVRINE_UNITY_BATCH})
    endif()
    target_include_directories(tavrine_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tavrine_${name} PUBLIC ${deps} ${P_LIBS})
  else()
    add_library(tavrine_${name} INTERFACE)
    target_include_directories(tavrine_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tavrine_${name} INTERFACE ${deps} ${P_LIBS})
  endif()

  if(tests)
    add_executable(${name}_tests ${tests})
    tavrine_test_code(${name}_tests)
    target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name}_tests PRIVATE tavrine_${name} ${P_TEST_LIBS}
                          GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${name}_tests PRIVATE
                               TAVRINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1)
  endif()
endfunction()
