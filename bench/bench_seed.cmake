# What the tools that seed a long history for the benches over the real program share
# (qv_seed_store, qv_pinned_seed): opening the store with the settings the program writes
# beside it, adding dated items in batches.
add_library(qv_bench_seed STATIC ${CMAKE_CURRENT_LIST_DIR}/lib/SeedStore.cpp)
target_include_directories(qv_bench_seed PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_bench_seed PUBLIC qv_migrations qv_history qv_store)
qv_warnings(qv_bench_seed)
