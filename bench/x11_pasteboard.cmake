# How long a copy made by another program takes to become readable (needs the X11 session:
# scripts/x11-session build/bench/x11_pasteboard_bench).
if(TARGET qv_platform_x11)
  qv_bench(x11_pasteboard_bench ${CMAKE_CURRENT_LIST_DIR}/X11PasteboardBench.cpp DEPS qv_platform_x11 Qt6::Widgets)
  if(TARGET qv_hostile_owner)
    add_dependencies(x11_pasteboard_bench qv_hostile_owner)
  endif()
endif()
