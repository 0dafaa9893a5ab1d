# Resident memory over 12,000 text copies taken in on the capture's road after the
# clipboard was read: the growth after a warm-up of 2,000 copies (BM_CopySoak).
qv_bench(history_soak_bench ${CMAKE_CURRENT_LIST_DIR}/history/soak_bench.cpp DEPS qv_capture qv_history qv_store Qt6::Gui)
