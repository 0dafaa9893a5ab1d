qv_bench(history_bench ${CMAKE_CURRENT_LIST_DIR}/history/history_bench.cpp DEPS qv_history Qt6::Gui)
