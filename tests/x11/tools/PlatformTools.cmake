# Helper programs that play other X clients in the platform-service tests.
pkg_check_modules(QV_TOOL_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
add_executable(qv_hotkey_holder ${CMAKE_CURRENT_LIST_DIR}/hotkey_holder.cpp)
target_link_libraries(qv_hotkey_holder PRIVATE PkgConfig::QV_TOOL_XCB)
set_target_properties(qv_hotkey_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
qv_warnings(qv_hotkey_holder)
add_dependencies(test_x11 qv_hotkey_holder)

add_executable(qv_a11y_target ${CMAKE_CURRENT_LIST_DIR}/a11y_target.cpp)
target_link_libraries(qv_a11y_target PRIVATE Qt6::Widgets)
set_target_properties(qv_a11y_target PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
qv_warnings(qv_a11y_target)
add_dependencies(test_x11 qv_a11y_target)
