# Backups and migrations over 100,000 items: a backup of the store with its content files,
# and every data migration over a store in the old shape (text recognition left out),
# each with the longest stall of the GUI thread while it runs.
qv_bench(backup_bench ${CMAKE_CURRENT_LIST_DIR}/backup/backup_bench.cpp DEPS qv_backup qv_migrations Qt6::Widgets)
