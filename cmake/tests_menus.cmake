# The front-end tests that need the real window and menu bar, under Xvfb (label `window`).
if(TARGET frontend_tests)
  add_test(NAME menu_window_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/window/gtest_on_xvfb.sh $<TARGET_FILE:frontend_tests>
      *OnWindow.*)
  set_tests_properties(menu_window_tests PROPERTIES LABELS window TIMEOUT 320
    SKIP_RETURN_CODE 77 RUN_SERIAL TRUE RESOURCE_LOCK xvfb)
endif()

# The program's menus end to end with real clicks (idle, and with the demo cartridge). Clicks
# are timed, so these run alone.
if(TARGET ostrel64)
  foreach(mode idle demo)
    add_test(NAME menus_${mode}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/menus_test.sh $<TARGET_FILE:ostrel64>
        ${CMAKE_BINARY_DIR} ${mode})
    set_tests_properties(menus_${mode} PROPERTIES LABELS window TIMEOUT 240 SKIP_RETURN_CODE 77
      RUN_SERIAL TRUE RESOURCE_LOCK xvfb)
  endforeach()
endif()

# The menu tests that start the demo cartridge find the MIPS images here.
if(TARGET frontend_tests)
  target_compile_definitions(frontend_tests PRIVATE
    OSTREL64_PIFBOOT="${OSTREL64_PIFBOOT}" OSTREL64_DEMO="${OSTREL64_DEMO}")
  add_dependencies(frontend_tests mips_images)
endif()
