# The host canvas benchmark (include from bench/CMakeLists.txt). Run it under
# dbus-run-session for the over-the-bus case.
add_executable(canvas_bench ${CMAKE_CURRENT_LIST_DIR}/canvas_bench.cpp)
target_link_libraries(canvas_bench PRIVATE chz_hostapp Qt6::DBus chz_bench_main)
target_compile_definitions(canvas_bench PRIVATE CHZ_HOST_BINARY="$<TARGET_FILE:chertezh>")
add_dependencies(canvas_bench chertezh)
