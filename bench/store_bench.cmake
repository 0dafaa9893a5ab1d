# The object store: insert, newest-page fetch, count and single-item save at 100,000
# items, and the resident memory of an open store of that size.
qv_bench(store_bench ${CMAKE_CURRENT_LIST_DIR}/store/store_bench.cpp DEPS qv_store Qt6::Core)
