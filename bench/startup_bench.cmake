# The start-up benchmark (startup_bench.sh) seeds a long history with this tool.
add_executable(qv_seed_store ${CMAKE_CURRENT_LIST_DIR}/startup_seed.cpp)
target_link_libraries(qv_seed_store PRIVATE qv_bench_seed)
set_target_properties(qv_seed_store PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
qv_warnings(qv_seed_store)
