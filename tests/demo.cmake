# The picture of a demo watch that scripts/screenshot saves under docs/.
add_executable(gui_demo_watch_shot ${CMAKE_CURRENT_SOURCE_DIR}/tools/gui_demo_watch_shot.cpp)
target_link_libraries(gui_demo_watch_shot PRIVATE dorrin_gui)
