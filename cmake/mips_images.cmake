# MIPS images assembled from the project's own sources: the stand-in PIF boot ROM
# (build/pifboot.bin, 2048 bytes) and the demo cartridge (build/demo.z64), which `demo_images`
# builds for the program, the start-up checks cartridge of the unit tests
# (build/startup_checks.z64) and the controller probe of romrun's self-test
# (build/controller_probe.z64), and the tone cartridges of the sound tests (build/tone_1520.z64
# and build/tone_2163.z64: one source, the divider given at assembly); `mips_images` builds them
# all. Without the MIPS binutils they are
# left out with a warning and the tests that need them skip; under CI=true the configuration
# fails instead.
find_program(MIPS_AS mips-linux-gnu-as)
find_program(MIPS_LD mips-linux-gnu-ld)
find_program(MIPS_OBJCOPY mips-linux-gnu-objcopy)

set(OSTREL64_PIFBOOT ${CMAKE_BINARY_DIR}/pifboot.bin)
set(OSTREL64_DEMO ${CMAKE_BINARY_DIR}/demo.z64)
set(OSTREL64_STARTUP_CHECKS ${CMAKE_BINARY_DIR}/startup_checks.z64)
set(OSTREL64_CONTROLLER_PROBE ${CMAKE_BINARY_DIR}/controller_probe.z64)
set(OSTREL64_TONE_1520 ${CMAKE_BINARY_DIR}/tone_1520.z64)
set(OSTREL64_TONE_2163 ${CMAKE_BINARY_DIR}/tone_2163.z64)

if(MIPS_AS AND MIPS_LD AND MIPS_OBJCOPY)
  # Further arguments go to the assembler.
  function(ostrel64_mips_image output source linker_script)
    get_filename_component(stem ${output} NAME_WE)
    set(object ${CMAKE_BINARY_DIR}/mips/${stem}.o)
    set(elf ${CMAKE_BINARY_DIR}/mips/${stem}.elf)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/mips
      COMMAND ${MIPS_AS} -EB -march=vr4300 -32 -I ${CMAKE_SOURCE_DIR}/asm ${ARGN} -o ${object}
              ${source}
      COMMAND ${MIPS_LD} -EB -T ${linker_script} -o ${elf} ${object}
      COMMAND ${MIPS_OBJCOPY} -O binary ${elf} ${output}
      DEPENDS ${source} ${linker_script} ${CMAKE_SOURCE_DIR}/asm/cartridge.inc
      COMMENT "Assembling ${stem}"
      VERBATIM)
  endfunction()
  ostrel64_mips_image(${OSTREL64_PIFBOOT} ${CMAKE_SOURCE_DIR}/asm/pifboot.s
                      ${CMAKE_SOURCE_DIR}/asm/pifboot.ld)
  ostrel64_mips_image(${OSTREL64_DEMO} ${CMAKE_SOURCE_DIR}/asm/demo.s
                      ${CMAKE_SOURCE_DIR}/asm/cartridge.ld)
  ostrel64_mips_image(${OSTREL64_STARTUP_CHECKS} ${CMAKE_SOURCE_DIR}/asm/startup_checks.s
                      ${CMAKE_SOURCE_DIR}/asm/cartridge.ld)
  ostrel64_mips_image(${OSTREL64_CONTROLLER_PROBE} ${CMAKE_SOURCE_DIR}/asm/controller_probe.s
                      ${CMAKE_SOURCE_DIR}/asm/cartridge.ld)
  foreach(divider 1520 2163)
    ostrel64_mips_image(${OSTREL64_TONE_${divider}} ${CMAKE_SOURCE_DIR}/asm/tone.s
                        ${CMAKE_SOURCE_DIR}/asm/cartridge.ld --defsym DIVIDER=${divider})
  endforeach()
  add_custom_target(demo_images DEPENDS ${OSTREL64_PIFBOOT} ${OSTREL64_DEMO})
  add_custom_target(mips_images ALL
                    DEPENDS ${OSTREL64_PIFBOOT} ${OSTREL64_DEMO} ${OSTREL64_STARTUP_CHECKS}
                            ${OSTREL64_CONTROLLER_PROBE} ${OSTREL64_TONE_1520}
                            ${OSTREL64_TONE_2163})
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "mips-linux-gnu binutils not found (scripts/setup installs them)")
else()
  message(WARNING "mips-linux-gnu binutils not found: our boot ROM and cartridges are not built")
  add_custom_target(demo_images)
  add_custom_target(mips_images)
endif()
