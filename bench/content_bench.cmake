qv_bench(content_bench ${CMAKE_CURRENT_LIST_DIR}/content_bench.cpp DEPS qv_store Qt6::Gui)
