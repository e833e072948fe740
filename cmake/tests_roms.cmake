# The test-ROM regression suite (label rom): every case of tests/roms/manifest.txt through romrun
# with the stand-in boot ROM. Skipped when ../shared/testroms is absent, except under CI=true.
# OSTREL64_ROM_JOBS sets how many cases run at once.
add_test(NAME rom_regression
  COMMAND ${CMAKE_SOURCE_DIR}/tests/roms/run_rom_suite.sh $<TARGET_FILE:romrun> ${OSTREL64_PIFBOOT}
          ${CMAKE_SOURCE_DIR}/../shared/testroms ${CMAKE_SOURCE_DIR}/tests/roms/manifest.txt 4)
set_tests_properties(rom_regression PROPERTIES LABELS rom SKIP_RETURN_CODE 77 TIMEOUT 3600)

# The regression runner itself, over a fake romrun and tiny manifests.
add_test(NAME rom_suite_selftest
  COMMAND ${CMAKE_SOURCE_DIR}/tests/roms/rom_suite_selftest.sh
          ${CMAKE_SOURCE_DIR}/tests/roms/run_rom_suite.sh)
set_tests_properties(rom_suite_selftest PROPERTIES LABELS tool TIMEOUT 120)

# Tests that boot through the stand-in boot ROM and our cartridges find them here.
target_compile_definitions(core_tests PRIVATE
  OSTREL64_PIFBOOT="${OSTREL64_PIFBOOT}" OSTREL64_DEMO="${OSTREL64_DEMO}"
  OSTREL64_STARTUP_CHECKS="${OSTREL64_STARTUP_CHECKS}"
  OSTREL64_TONE_1520="${OSTREL64_TONE_1520}" OSTREL64_TONE_2163="${OSTREL64_TONE_2163}"
  OSTREL64_ROMRUN="$<TARGET_FILE:romrun>")
add_dependencies(core_tests mips_images romrun)

# romrun itself: load errors, repeatable runs and the PNG round trip on the demo cartridge, also
# with the picture stretched by a repeated row and with every row doubled; the controller at rest.
add_test(NAME romrun_selftest
  COMMAND ${CMAKE_SOURCE_DIR}/tests/roms/romrun_selftest.sh $<TARGET_FILE:romrun> ${OSTREL64_PIFBOOT}
          ${OSTREL64_DEMO} ${OSTREL64_CONTROLLER_PROBE})
set_tests_properties(romrun_selftest PROPERTIES LABELS tool SKIP_RETURN_CODE 77 TIMEOUT 300)
