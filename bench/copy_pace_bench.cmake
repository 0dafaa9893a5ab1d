# bench/copy_pace_bench.sh hears every change of the clipboard's owner with this tool
# (xcb only): how long each copy held the clipboard.
pkg_check_modules(QV_PACE_XCB REQUIRED IMPORTED_TARGET xcb xcb-xfixes)
add_executable(qv_clipboard_watch ${CMAKE_CURRENT_LIST_DIR}/lib/clipboard_watch.cpp)
target_link_libraries(qv_clipboard_watch PRIVATE PkgConfig::QV_PACE_XCB)
set_target_properties(qv_clipboard_watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
qv_warnings(qv_clipboard_watch)
