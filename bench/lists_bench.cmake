qv_bench(lists_bench ${CMAKE_CURRENT_LIST_DIR}/lists_bench.cpp DEPS qv_history qv_store Qt6::Gui)
