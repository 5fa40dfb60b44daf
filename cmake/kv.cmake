# Build helpers shared by every folder.
#
# kv_test(<name> LABEL <label> SOURCES ... [LIBS ...])
#   A GoogleTest executable whose tests are registered with CTest under <label>.
#
# kv_system_library(<name> SOURCES ... [SYSTEM <syslib> ...] [LIBS ...])
#   Declares a system library (common, the pump engine, ...). Nothing is compiled here:
#   each program that links it compiles its sources again inside the program's namespace.
#   SYSTEM names the system libraries it builds on: a program naming this one gets them too.
#
# kv_program(<name> [SOURCES ...] [SYSTEM <syslib> ...] [WITHOUT <syslib> ...] [LIBS ...])
#   Builds the static library <name>: the program's own sources and the sources of every
#   system library it names, all compiled with KV_PROGRAM_NS=<name>, so two programs'
#   copies of one system library coexist in one process with separate state. WITHOUT leaves
#   out system libraries that the named ones build on but the program serves itself (the DOS
#   pump's own thread kernel in place of common_threads).
#
# kv_fuzz(<name> SOURCES ... [PROGRAM <program>] [CORPUS <dir>] [LIBS ...])
#   A libFuzzer target (compiled inside the namespace of <program>, which it links, when the
#   code under test is system code), built only in the fuzz build (-DKV_FUZZ=ON, clang;
#   ./kv configures it in build-fuzz) and run by CTest under the label fuzz for
#   KV_FUZZ_SECONDS, from the seed corpus in the folder CORPUS (default: corpus/<name>
#   beside the calling CMakeLists.txt). Everything the fuzz build compiles carries the
#   fuzzer's coverage and AddressSanitizer with UndefinedBehaviorSanitizer; a crash, a
#   sanitizer report or a leak fails the test and prints the input as hex
#   (tools/fuzz/run_fuzz). In the other builds it does nothing.

function(kv_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "kv_test(${name}) needs a LABEL")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

function(kv_system_library name)
  cmake_parse_arguments(S "" "" "SOURCES;SYSTEM;LIBS" ${ARGN})
  set(abs)
  foreach(src IN LISTS S_SOURCES)
    get_filename_component(p ${src} ABSOLUTE)
    list(APPEND abs ${p})
  endforeach()
  set_property(GLOBAL PROPERTY KV_SYSLIB_${name}_SOURCES ${abs})
  set_property(GLOBAL PROPERTY KV_SYSLIB_${name}_LIBS ${S_LIBS})
  set_property(GLOBAL PROPERTY KV_SYSLIB_${name}_SYSTEM ${S_SYSTEM})
endfunction()

function(kv_program name)
  cmake_parse_arguments(P "" "" "SOURCES;SYSTEM;WITHOUT;LIBS" ${ARGN})
  set(srcs ${P_SOURCES})
  set(libs ${P_LIBS})
  # The named system libraries and, after them, those they build on (each once).
  set(systems ${P_SYSTEM})
  set(i 0)
  list(LENGTH systems n)
  while(i LESS n)
    list(GET systems ${i} sys)
    get_property(deps GLOBAL PROPERTY KV_SYSLIB_${sys}_SYSTEM)
    list(APPEND systems ${deps})
    list(REMOVE_DUPLICATES systems)
    list(LENGTH systems n)
    math(EXPR i "${i} + 1")
  endwhile()
  if(P_WITHOUT)
    list(REMOVE_ITEM systems ${P_WITHOUT})
  endif()
  foreach(sys IN LISTS systems)
    get_property(s GLOBAL PROPERTY KV_SYSLIB_${sys}_SOURCES)
    get_property(l GLOBAL PROPERTY KV_SYSLIB_${sys}_LIBS)
    if(NOT s)
      message(FATAL_ERROR "kv_program(${name}): unknown system library ${sys}")
    endif()
    list(APPEND srcs ${s})
    list(APPEND libs ${l})
  endforeach()
  list(REMOVE_DUPLICATES srcs)
  add_library(${name} STATIC ${srcs})
  target_compile_definitions(${name} PRIVATE KV_PROGRAM_NS=${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${libs})
endfunction()

function(kv_fuzz name)
  if(NOT KV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "PROGRAM;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_PROGRAM} ${F_LIBS})
  if(F_PROGRAM)
    target_compile_definitions(${name} PRIVATE KV_PROGRAM_NS=${F_PROGRAM})
  endif()
  add_dependencies(kv_fuzz_targets ${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(F_CORPUS)
    set(corpus ${F_CORPUS})
  endif()
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "kv_fuzz(${name}): no seed corpus in ${corpus}")
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/fuzz/run_fuzz $<TARGET_FILE:${name}> ${corpus}
            ${KV_FUZZ_SECONDS})
  math(EXPR limit "${KV_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()
