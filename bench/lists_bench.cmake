# The lists page over 100,000 items and 50 lists (every count an SQL aggregate on a
# worker), and the emoji picker over the whole catalogue; offscreen.
qv_bench(lists_bench ${CMAKE_CURRENT_LIST_DIR}/lists/lists_bench.cpp DEPS qv_lists Qt6::Widgets)
