# The host canvas benchmark (include from bench/CMakeLists.txt). Run it under
# dbus-run-session for the over-the-bus case.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(canvas_bench ${CMAKE_CURRENT_LIST_DIR}/canvas_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/widgets_bench_main.cpp)
target_link_libraries(canvas_bench PRIVATE chz_hostapp Qt6::DBus benchmark::benchmark)
target_compile_definitions(canvas_bench PRIVATE CHZ_HOST_BINARY="$<TARGET_FILE:chertezh>")
add_dependencies(canvas_bench chertezh)
