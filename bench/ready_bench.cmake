# bench/ready_bench.sh watches the tray icon dock with this tool (xcb only).
pkg_check_modules(QV_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(qv_tray_watch ${CMAKE_CURRENT_LIST_DIR}/lib/tray_watch.cpp)
target_link_libraries(qv_tray_watch PRIVATE PkgConfig::QV_BENCH_XCB)
set_target_properties(qv_tray_watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
qv_warnings(qv_tray_watch)
# The benches over the real program time what the user waits for with this tool: keys
# through XTest, then the window's pixels at every change the Damage extension reports,
# until they settle.
pkg_check_modules(QV_BENCH_XPAINT REQUIRED IMPORTED_TARGET x11 xdamage xtst)
add_executable(qv_paint_watch ${CMAKE_CURRENT_LIST_DIR}/lib/paint_watch.cpp)
target_link_libraries(qv_paint_watch PRIVATE PkgConfig::QV_BENCH_XPAINT)
set_target_properties(qv_paint_watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
qv_warnings(qv_paint_watch)
