# The program end to end under Xvfb (label `window`): idle, and with the demo cartridge. The
# helper sends the window manager's close message. Every test that starts an X server holds the
# lock "xvfb", so that no two race for a display number.
if(OSTREL64_FRONTEND)
  find_package(X11)
  if(NOT X11_FOUND AND "$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "libx11-dev is missing (scripts/setup installs it)")
  endif()
  if(X11_FOUND)
    add_executable(xclose tests/window/xclose.cpp)
    target_link_libraries(xclose PRIVATE X11::X11)
    foreach(mode idle demo)
      add_test(NAME window_${mode}
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/window_test.sh $<TARGET_FILE:ostrel64>
          $<TARGET_FILE:xclose> ${CMAKE_BINARY_DIR} ${mode})
      set_tests_properties(window_${mode} PROPERTIES LABELS window TIMEOUT 120
        SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
    endforeach()
    # The program started a second before its X server still opens its window.
    add_test(NAME window_late_server
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/late_server_test.sh $<TARGET_FILE:ostrel64>
        $<TARGET_FILE:xclose>)
    set_tests_properties(window_late_server PROPERTIES LABELS window TIMEOUT 120
      SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
  else()
    message(WARNING "libX11 not found: the end-to-end window tests are left out")
  endif()
endif()

# Where no window can open (no X server on the display, no DISPLAY): the program says so on
# stderr, exits non-zero and leaves the settings alone. It needs no X server, but holds the lock
# like every window test.
if(OSTREL64_FRONTEND)
  add_test(NAME window_no_display
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/no_display_test.sh $<TARGET_FILE:ostrel64>
      ${CMAKE_BINARY_DIR})
  set_tests_properties(window_no_display PROPERTIES LABELS window TIMEOUT 120
    RESOURCE_LOCK xvfb)
endif()

# The front-end tests that need a real window, run under Xvfb.
if(TARGET frontend_tests)
  add_test(NAME window_frontend_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/window/gtest_on_xvfb.sh $<TARGET_FILE:frontend_tests>
      WindowTest.*)
  set_tests_properties(window_frontend_tests PROPERTIES LABELS window TIMEOUT 320
    SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
endif()

# SIGTERM and SIGINT close the program on the demo cartridge as the close button does.
if(OSTREL64_FRONTEND)
  add_test(NAME window_signals
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/signal_test.sh $<TARGET_FILE:ostrel64>
      ${CMAKE_BINARY_DIR})
  set_tests_properties(window_signals PROPERTIES LABELS window TIMEOUT 200 SKIP_RETURN_CODE 77
    RESOURCE_LOCK xvfb)
endif()

# The whole front-end test binary in one process, window tests included: no test may depend on
# what another left behind.
if(TARGET frontend_tests)
  add_test(NAME frontend_tests_one_process
    COMMAND ${CMAKE_SOURCE_DIR}/tests/window/gtest_on_xvfb.sh $<TARGET_FILE:frontend_tests> *)
  set_tests_properties(frontend_tests_one_process PROPERTIES LABELS window TIMEOUT 320
    SKIP_RETURN_CODE 77 RUN_SERIAL TRUE RESOURCE_LOCK xvfb)
endif()

# The window harness itself: empty or skipped runs fail, and every window test holds the lock.
add_test(NAME window_harness_selftest
  COMMAND ${CMAKE_SOURCE_DIR}/tests/window/window_harness_selftest.sh ${CMAKE_BINARY_DIR})
set_tests_properties(window_harness_selftest PROPERTIES LABELS tool TIMEOUT 120
  SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
