# Tests of windows, painting, dialogs, controls, menus and message boxes,
# headless, with the fixed-metrics font; the sample dialog's resources come
# from qzres. Included from the top directory after every directory is read
# (platform/ui/CMakeLists.txt), so paths start from this file's folder.
if(QZ_LAYOUT_ONLY)
  return()
endif()
set(here "${CMAKE_CURRENT_LIST_DIR}")
qz_add_resources(TARGET ui_sample_resources SCRIPT "${here}/sample.qzr" SYMBOL uisample
  DEFINES "picgen=$<TARGET_FILE:picgen>" DEPENDS picgen)

add_executable(ui_log_writer "${here}/log_writer.cpp")
target_link_libraries(ui_log_writer PRIVATE qz_platform)

add_executable(ui_sample_program "${here}/sample_program.cpp")
target_link_libraries(ui_sample_program PRIVATE qz_ui ui_sample_resources)

qz_add_test(NAME ui_window_tests LABEL platform
  SOURCES "${here}/window_test.cpp" "${here}/dialog_test.cpp" "${here}/controls_test.cpp"
          "${here}/menu_test.cpp" "${here}/msgbox_test.cpp" "${here}/commctrl_test.cpp"
          "${here}/controlsocket_test.cpp"
  LINK qz_ui ui_sample_resources)
target_compile_definitions(ui_window_tests PRIVATE
  QZ_UI_LOG_WRITER="$<TARGET_FILE:ui_log_writer>"
  QZ_UI_SAMPLE_PROGRAM="$<TARGET_FILE:ui_sample_program>"
  QZROOT_PATH="$<TARGET_FILE:qzroot>")
add_dependencies(ui_window_tests ui_log_writer ui_sample_program qzroot)

# On a real X display: run under xvfb-run (label x11), with xdotool and,
# for the tray, trayer (scripts/deps.sh installs them).
find_package(X11 REQUIRED)
add_executable(ui_x11_tests "${here}/x11_test.cpp")
target_link_libraries(ui_x11_tests PRIVATE qz_ui qz_testsupport X11::X11 GTest::gtest GTest::gtest_main)
target_compile_definitions(ui_x11_tests PRIVATE QZ_UI_SAMPLE_PROGRAM="$<TARGET_FILE:ui_sample_program>")
add_dependencies(ui_x11_tests ui_sample_program)
qz_add_x11_test(ui_x11_tests)
