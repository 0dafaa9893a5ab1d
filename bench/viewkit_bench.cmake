# The lazy list over 100,000 and 1,000,000 rows: opening it and scrolling through it,
# with the heap bytes it holds (flat: nothing per row), beside a QListView for contrast.
qv_bench(viewkit_bench ${CMAKE_CURRENT_LIST_DIR}/viewkit/viewkit_bench.cpp DEPS qv_viewkit Qt6::Widgets)
# The rows come from the tests' model that makes them from their number.
target_include_directories(viewkit_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
