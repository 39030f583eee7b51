# Build helpers shared by every unit, test, fuzz target and benchmark.

add_library(zprt_options INTERFACE)
# Units are included by unit name ("bmp/bmp.h") whatever subsystem holds them.
set(ZPRT_SUBSYSTEMS foundation graphics access language production controller)
foreach(subsystem ${ZPRT_SUBSYSTEMS})
  target_include_directories(zprt_options INTERFACE ${PROJECT_SOURCE_DIR}/core/${subsystem})
endforeach()
target_compile_options(zprt_options INTERFACE
  -Wall -Wextra -Wshadow -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
if(ZPRT_FORK_WITNESS)
  target_compile_definitions(zprt_options INTERFACE ZPRT_FORK_WITNESS=1)
endif()
find_package(Threads REQUIRED)
target_link_libraries(zprt_options INTERFACE Threads::Threads)

# Fuzz targets need coverage feedback from the units they exercise, not only
# from their own harness.
if(ZPRT_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(ZPRT_SANITIZE)
  add_compile_options(-fsanitize=${ZPRT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZPRT_SANITIZE})
endif()

# Linking ~200 programs with debug info was a seventh of the sanitizer build
# with the system linker; lld does the same job faster.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZPRT_HAVE_LLD)
if(ZPRT_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Build-time resources made once for every build folder of the checkout (the
# normal and sanitizer builds draw the same pictures and packs); empty makes
# each build folder make its own.
set(ZPRT_GENERATED_CACHE ${PROJECT_SOURCE_DIR}/build/.generated CACHE PATH
  "Folder of generated resources shared by the build folders")
find_program(ZPRT_CACHE_PYTHON NAMES python3 REQUIRED)

# zprt_cached_command(OUTPUT <file>... INPUTS <file>... COMMAND <word>... [COMMENT <text>])
# A custom command whose outputs depend only on its words and the contents of
# its inputs, taken from the shared folder when another build made them.
function(zprt_cached_command)
  cmake_parse_arguments(C "" "COMMENT" "OUTPUT;INPUTS;COMMAND" ${ARGN})
  set(command ${C_COMMAND})
  set(runner ${PROJECT_SOURCE_DIR}/tools/cache/cached_run.py)
  if(ZPRT_GENERATED_CACHE)
    set(command ${ZPRT_CACHE_PYTHON} ${runner} --cache ${ZPRT_GENERATED_CACHE}/runs)
    foreach(file ${C_INPUTS})
      list(APPEND command --input ${file})
    endforeach()
    foreach(file ${C_OUTPUT})
      list(APPEND command --output ${file})
    endforeach()
    list(APPEND command -- ${C_COMMAND})
  endif()
  add_custom_command(OUTPUT ${C_OUTPUT} COMMAND ${command} DEPENDS ${C_INPUTS} ${runner}
    COMMENT "${C_COMMENT}" VERBATIM)
endfunction()

# zprt_unit(<name> SOURCES ... [DEPENDS <unit> ...] [LIBS <lib> ...])
# One static library per unit, so a test links only the units it needs.
function(zprt_unit name)
  cmake_parse_arguments(U "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_library(zprt_${name} STATIC ${U_SOURCES})
  target_link_libraries(zprt_${name} PUBLIC zprt_options ${U_LIBS})
  # Under the fuzzer the units run at a speed that lets it explore; the
  # sanitizers' reports stay exact at -O1.
  if(ZPRT_BUILD_FUZZ)
    target_compile_options(zprt_${name} PRIVATE -O1)
  endif()
  foreach(dep ${U_DEPENDS})
    target_link_libraries(zprt_${name} PUBLIC zprt_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZPRT_UNITS ${name})
endfunction()

# zprt_header_unit(<name> [DEPENDS <unit> ...])
# A unit of headers only, shared by the units above it: it keeps no state, so
# it has no row in the unit table and nothing to take off; linking it brings
# the units its headers call.
function(zprt_header_unit name)
  cmake_parse_arguments(U "" "" "DEPENDS" ${ARGN})
  add_library(zprt_${name} INTERFACE)
  target_link_libraries(zprt_${name} INTERFACE zprt_options)
  foreach(dep ${U_DEPENDS})
    target_link_libraries(zprt_${name} INTERFACE zprt_${dep})
  endforeach()
endfunction()

# zprt_fuzz_hot_loops(<unit> [SOURCES <file>...]): loops that every fuzz input
# runs through whole (pixels of a slide, a digest of the font pack), compiled
# optimised and without comparison tracing in the fuzz build: the comparisons
# tell the fuzzer nothing about the values and cost most of each input. With
# no SOURCES, the whole unit.
function(zprt_fuzz_hot_loops unit)
  cmake_parse_arguments(H "" "" "SOURCES" ${ARGN})
  if(NOT ZPRT_BUILD_FUZZ)
    return()
  endif()
  set(options -O2 -fno-sanitize-coverage=trace-cmp)
  if(H_SOURCES)
    set_source_files_properties(${H_SOURCES} PROPERTIES COMPILE_OPTIONS "${options}")
  else()
    target_compile_options(zprt_${unit} PRIVATE ${options})
  endif()
endfunction()

# zprt_test(<name> [TSAN] SOURCES ... [DEPENDS <unit> ...] [LIBS ...])
# A GoogleTest program run by CTest as one test named <name>. TSAN marks a
# threaded test that the ThreadSanitizer build runs too. Its main is the test
# kit's, which bounds each of its tests (tests/testkit/testkit_main.cpp).
function(zprt_test name)
  cmake_parse_arguments(T "TSAN" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_link_libraries(test_${name} PRIVATE zprt_testkit zprt_testkit_main GTest::gtest ${T_LIBS})
  foreach(dep ${T_DEPENDS})
    target_link_libraries(test_${name} PRIVATE zprt_${dep})
  endforeach()
  target_compile_options(test_${name} PRIVATE -fexceptions -frtti)
  # GoogleTest's header is compiled once a build rather than once a source,
  # held by a host built with the same flags (tests/CMakeLists.txt). Qt's
  # flags differ, and its headers precompiled saved nothing measurable.
  if(TARGET zprt_test_pch AND NOT T_LIBS MATCHES "Qt6::|(^|;)zprt_frontend(;|$)")
    target_precompile_headers(test_${name} REUSE_FROM zprt_test_pch)
  endif()
  # The program's GoogleTest report, which the test command reads to fail on a
  # DISABLED_ case (the program passes with one). On the command line, not in
  # the environment, so that the children a test starts from its own program
  # write none over it.
  add_test(NAME ${name} COMMAND test_${name} --gtest_output=xml:${PROJECT_BINARY_DIR}/test-reports/${name}.xml)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_TSAN)
    set_tests_properties(${name} PROPERTIES LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY ZPRT_TSAN_TESTS test_${name})
  endif()
endfunction()

# A test that is no GoogleTest program writes the same report at the path
# ZPRT_TEST_REPORT names (tools/test_report.py; the end-to-end driver's own),
# which the test command reads as a GoogleTest program's: a skipped case fails
# there unless scripts/test-skips.txt allows it, and a test that passed without
# its report fails. None of the programs such a test starts writes one.
function(zprt_test_report name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ZPRT_TEST_REPORT=${PROJECT_BINARY_DIR}/test-reports/${name}.xml")
endfunction()

# zprt_fuzz(<name> SOURCES ... DEPENDS ...): a libFuzzer target, built only with ZPRT_BUILD_FUZZ.
function(zprt_fuzz name)
  if(NOT ZPRT_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE zprt_testkit ${F_LIBS})
  foreach(dep ${F_DEPENDS})
    target_link_libraries(fuzz_${name} PRIVATE zprt_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZPRT_FUZZERS fuzz_${name})
endfunction()

# fuzz_targets.txt in the build folder: a line for each fuzz target the build
# defines (name, program, source folder), written once every folder is read.
# The test command runs the fuzzers from it, so that one that was not built or
# did not run fails it by name; empty without ZPRT_BUILD_FUZZ.
function(zprt_write_fuzz_list)
  get_property(fuzzers GLOBAL PROPERTY ZPRT_FUZZERS)
  set(lines "")
  foreach(fuzzer ${fuzzers})
    get_target_property(source_dir ${fuzzer} SOURCE_DIR)
    string(APPEND lines "${fuzzer}\t$<TARGET_FILE:${fuzzer}>\t${source_dir}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}")
endfunction()
cmake_language(DEFER CALL zprt_write_fuzz_list)

# zprt_bench(<name> SOURCES ... DEPENDS ... [LIBS ...]): a Google Benchmark program.
function(zprt_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE zprt_testkit benchmark::benchmark ${B_LIBS})
  foreach(dep ${B_DEPENDS})
    target_link_libraries(bench_${name} PRIVATE zprt_${dep})
  endforeach()
endfunction()
