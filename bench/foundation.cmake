qv_bench(bench_foundation ${CMAKE_CURRENT_LIST_DIR}/FoundationBench.cpp DEPS qv_foundation)
