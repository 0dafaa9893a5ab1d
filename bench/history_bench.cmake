# The history over 100,000 items: adding a copy, merging a repeat, deep paging, clearing;
# a keyword-and-media-type smart list fetched from the store, and five ignore lists
# checked in memory against one new copy.
qv_bench(history_bench ${CMAKE_CURRENT_LIST_DIR}/history/history_bench.cpp DEPS qv_history qv_store Qt6::Gui)
target_sources(history_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/history/lists_bench.cpp)
# The whole history's search index over a seeded store: reading it, searching it, the
# memory of its texts.
qv_bench(search_index_bench ${CMAKE_CURRENT_LIST_DIR}/history/search_index_bench.cpp DEPS qv_history qv_store)
