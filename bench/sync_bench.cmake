# The other computer of bench/sync_bench.sh: fills a store, exports it into a sync folder and
# adds one copy, while the real program imports on this side.
qv_bench(qv_sync_store_tool ${CMAKE_CURRENT_LIST_DIR}/sync/sync_store_tool.cpp DEPS qv_sync Qt6::Gui)
# The hostile computer of bench/sync_hostile_bench.sh: device folders, change sets and content
# records written into a sync folder by hand.
qv_bench(qv_sync_hostile_tool ${CMAKE_CURRENT_LIST_DIR}/sync/sync_hostile_tool.cpp DEPS qv_sync)
