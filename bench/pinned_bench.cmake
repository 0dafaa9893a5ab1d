# The pinned window's benchmark (pinned_bench.sh) seeds its long history with this tool.
add_executable(qv_pinned_seed ${CMAKE_CURRENT_LIST_DIR}/pinned/pinned_seed.cpp)
target_link_libraries(qv_pinned_seed PRIVATE qv_bench_seed)
set_target_properties(qv_pinned_seed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
qv_warnings(qv_pinned_seed)
