# The front-end tests that need the real window and menu bar, under Xvfb (label `window`).
if(TARGET frontend_tests)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME menu_window_tests
      COMMAND timeout 300 ${XVFB_RUN} -a -s "-screen 0 1024x768x24"
        ${CMAKE_COMMAND} -E env OSTREL64_WINDOW_TESTS=1 OSTREL64_NO_DIALOGS=1
          SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1
          $<TARGET_FILE:frontend_tests> --gtest_filter=*OnWindow.*)
    set_tests_properties(menu_window_tests PROPERTIES LABELS window TIMEOUT 320 RUN_SERIAL TRUE)
  endif()
endif()

# The program's menus end to end with real clicks (idle, and with the demo cartridge when built).
if(TARGET ostrel64)
  foreach(mode idle demo)
    add_test(NAME menus_${mode}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/menus_test.sh $<TARGET_FILE:ostrel64>
        ${CMAKE_BINARY_DIR} ${mode})
    set_tests_properties(menus_${mode} PROPERTIES LABELS window TIMEOUT 240 SKIP_RETURN_CODE 77
      RUN_SERIAL TRUE)
  endforeach()
endif()
