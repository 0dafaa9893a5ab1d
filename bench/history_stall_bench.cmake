# The GUI thread while the worst copies are taken in (3 MB of CJK text, HTML 20,000
# elements deep, 10 MB of flat HTML, 60 MB of text): the longest stall, memory and disk.
qv_bench(history_stall_bench ${CMAKE_CURRENT_LIST_DIR}/history/stall_bench.cpp DEPS qv_capture qv_history qv_store Qt6::Gui)
# The probe bench/history_stall_bench.sh runs beside the real program: it times the
# program's answers on its single-instance socket.
qv_bench(gui_probe ${CMAKE_CURRENT_LIST_DIR}/history/gui_probe.cpp DEPS qv_platform Qt6::Core)
# bench/history_stall_bench.sh gives the program's store an ignore list with this tool.
add_executable(qv_ignore_seed ${CMAKE_CURRENT_LIST_DIR}/history/ignore_seed.cpp)
target_link_libraries(qv_ignore_seed PRIVATE qv_history qv_store)
set_target_properties(qv_ignore_seed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
qv_warnings(qv_ignore_seed)
