# Content files, thumbnails and the data-health pass: write and read of 4 KiB and 4 MiB
# files, a 4000 x 3000 PNG thumbnail, and one pass over a store of 100,000 items.
qv_bench(content_bench ${CMAKE_CURRENT_LIST_DIR}/store/content_bench.cpp DEPS qv_store Qt6::Gui)
