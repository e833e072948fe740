# libFuzzer targets over everything the program reads from outside (state files, archives, the
# save-type database, cartridge images, the joybus commands in PIF RAM). They need clang; fuzz/run
# configures a clang build with -DOSTREL64_FUZZ=ON and the sanitizers, and runs them.
option(OSTREL64_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(OSTREL64_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OSTREL64_FUZZ needs clang (CXX=clang++)")
  endif()
  target_compile_options(ostrel64_core PRIVATE -fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_targets)
  # Every fuzz/fuzz_*.cpp is a target; fuzz/run fails when one of them was not built.
  file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(fuzz_source ${FUZZ_TARGET_SOURCES})
    get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
    add_executable(${fuzz_name} ${fuzz_source})
    target_include_directories(${fuzz_name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${fuzz_name} PRIVATE ostrel64_core)
    set_target_properties(${fuzz_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets ${fuzz_name})
  endforeach()
  # Writes the seed corpus (fuzz/corpus/<target>/) from generated machines and files.
  add_executable(fuzz_make_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_include_directories(fuzz_make_seeds PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(fuzz_make_seeds PRIVATE ostrel64_core)
  set_target_properties(fuzz_make_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()

# fuzz/run itself, over fake targets: a source without its target fails the run.
add_test(NAME fuzz_run_selftest
  COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz_run_selftest.sh ${CMAKE_SOURCE_DIR}/fuzz/run)
set_tests_properties(fuzz_run_selftest PROPERTIES LABELS tool TIMEOUT 60)
