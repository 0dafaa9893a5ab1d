# The capture driver that bench/capture_bench.sh runs in the X11 session.
if(TARGET qv_platform_x11 AND TARGET qv_capture)
  add_executable(capture_driver ${CMAKE_CURRENT_LIST_DIR}/capture_driver.cpp)
  target_link_libraries(capture_driver PRIVATE qv_capture qv_platform_x11 Qt6::Widgets)
  set_target_properties(capture_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  qv_warnings(capture_driver)
endif()
