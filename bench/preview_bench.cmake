# The preview pane over a 10 MB text item: opening it with the summary shown, the whole
# text arriving from the worker, and scrolling the expanded text row page by row.
qv_bench(preview_bench ${CMAKE_CURRENT_LIST_DIR}/preview/preview_bench.cpp DEPS qv_preview Qt6::Widgets)
