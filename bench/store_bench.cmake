# The object store: insert, newest-page fetch, count and single-item save at 100,000
# items, and the resident memory of an open store of that size; content files (write and
# read of 4 KiB and 4 MiB, a save of a copy with its file), a 4000 x 3000 PNG thumbnail, a
# data-health pass and the start-up content-file repair over a store of 100,000 items, and
# the resident memory of the repair's listing of a folder of 200,000 files.
qv_bench(store_bench ${CMAKE_CURRENT_LIST_DIR}/store/store_bench.cpp DEPS qv_store Qt6::Gui)
target_sources(store_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/store/content_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/store/folder_names_bench.cpp)
