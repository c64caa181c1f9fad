# The open list's shadow on a real X display, where the list is a window of its own above the
# main window and only a grab of the screen shows both.
# Not under the thread sanitizer: on a real display Qt starts its D-Bus thread, whose hand-overs
# happen inside the uninstrumented Qt libraries; the offscreen run of the same test stays checked.
if(DORRIN_SANITIZE MATCHES "thread")
  return()
endif()
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME gui_popup_shadow_test_xvfb
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:gui_popup_shadow_test>)
set_tests_properties(gui_popup_shadow_test_xvfb PROPERTIES
  TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
