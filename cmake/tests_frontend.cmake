# The program end to end under Xvfb (label `window`): idle, and with the demo cartridge when it
# is built. The helper sends the window manager's close message.
if(OSTREL64_FRONTEND)
  find_package(X11)
  if(X11_FOUND)
    add_executable(xclose tests/window/xclose.cpp)
    target_link_libraries(xclose PRIVATE X11::X11)
    foreach(mode idle demo)
      add_test(NAME window_${mode}
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/window_test.sh $<TARGET_FILE:ostrel64>
          $<TARGET_FILE:xclose> ${CMAKE_BINARY_DIR} ${mode})
      set_tests_properties(window_${mode} PROPERTIES LABELS window TIMEOUT 120
        SKIP_RETURN_CODE 77)
    endforeach()
  endif()
endif()

# The front-end tests that need a real window, run under Xvfb.
if(TARGET frontend_tests)
  add_test(NAME window_frontend_tests
    COMMAND xvfb-run -a -s "-screen 0 1024x768x24" $<TARGET_FILE:frontend_tests>
      --gtest_filter=WindowTest.*)
  set_tests_properties(window_frontend_tests PROPERTIES LABELS window TIMEOUT 120
    ENVIRONMENT "OSTREL64_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;NO_AT_BRIDGE=1")
endif()

# SIGTERM and SIGINT close the program on the demo cartridge as the close button does.
if(OSTREL64_FRONTEND)
  add_test(NAME window_signals
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/signal_test.sh $<TARGET_FILE:ostrel64>
      ${CMAKE_BINARY_DIR})
  set_tests_properties(window_signals PROPERTIES LABELS window TIMEOUT 200 SKIP_RETURN_CODE 77)
endif()

# The whole front-end test binary in one process, window tests included: no test may depend on
# what another left behind.
if(TARGET frontend_tests)
  find_program(XVFB_RUN_ONE_PROCESS xvfb-run)
  if(XVFB_RUN_ONE_PROCESS)
    add_test(NAME frontend_tests_one_process
      COMMAND timeout 300 ${XVFB_RUN_ONE_PROCESS} -a -s "-screen 0 1024x768x24"
        ${CMAKE_COMMAND} -E env OSTREL64_WINDOW_TESTS=1 OSTREL64_NO_DIALOGS=1
          SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1 $<TARGET_FILE:frontend_tests>)
    set_tests_properties(frontend_tests_one_process PROPERTIES LABELS window TIMEOUT 320
      RUN_SERIAL TRUE)
  endif()
endif()
