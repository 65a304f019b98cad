# Shared helpers for every folder's CMakeLists.

function(zandrel_warnings target)
  if(MSVC)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
                                           -Wunused -Woverloaded-virtual -Wformat=2)
  if(ZANDREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A library of portable code, or of a platform edge: zandrel_library(NAME SOURCES ... [LIBS ...]).
function(zandrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  zandrel_warnings(${name})
endfunction()

# Places a program at the fixed deliverable path under build/dist.
function(zandrel_deliverable target)
  if(ZANDREL_FUZZ)
    return()
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZANDREL_DIST_DIR}")
  foreach(cfg Debug Release RelWithDebInfo MinSizeRel)
    string(TOUPPER ${cfg} CFG)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY_${CFG} "${ZANDREL_DIST_DIR}")
  endforeach()
endfunction()

# A GoogleTest program: zandrel_test(NAME SOURCES ... [LIBS ...] [LABELS ...]).
# On the host every test case becomes a CTest test; a win64 program is one CTest test that the
# Wine launcher runs (CMAKE_CROSSCOMPILING_EMULATOR).
function(zandrel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  zandrel_warnings(${name})
  # Test files are not optimised and carry line tables only (enough for a failure's backtrace):
  # optimising them costs a quarter to almost half of their compile time and full debug
  # information a third of the rest, while the libraries under test keep both.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${name} PRIVATE -O0)
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
      target_compile_options(${name} PRIVATE -g1)
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ZANDREL_HOST)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "wine;${ARG_LABELS}")
  endif()
endfunction()
