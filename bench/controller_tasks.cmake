# One beat of the task manager with ten running tasks on fake generators,
# beside ten std::mutex-guarded records read the same way (the floor).
zprt_bench(controller_tasks SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_tasks.cpp
  DEPENDS nlist mstring mstream ustring stringconv hash unorm manizap gen processor entry setdata taskmanager)
target_include_directories(bench_controller_tasks PRIVATE ${PROJECT_SOURCE_DIR}/tests/controller/processor)
