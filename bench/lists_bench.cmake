# Smart-list fetch over 100,000 items in the store; five ignore lists checked in memory
# against one new copy.
qv_bench(lists_bench ${CMAKE_CURRENT_LIST_DIR}/history/lists_bench.cpp DEPS qv_history qv_store Qt6::Gui)
