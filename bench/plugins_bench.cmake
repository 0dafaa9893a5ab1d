# Speed of the content plug-ins: text recognition of a copied screenshot and the
# decoding of Final Cut Pro pasteboard data.
qv_bench(plugins_bench ${CMAKE_CURRENT_LIST_DIR}/plugins_bench.cpp
  DEPS qv_capture qv_platform_ocr Qt6::Gui)
# The Final Cut Pro data is built with the tests' fixture writer.
target_include_directories(plugins_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
