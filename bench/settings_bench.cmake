# The settings window over a history of 100,000 items: opened and shown on its first
# page, and the ignore page's type rows (one SQL aggregate, no item loaded).
qv_bench(settings_bench ${CMAKE_CURRENT_LIST_DIR}/settings/settings_bench.cpp DEPS qv_settings Qt6::Widgets)
