# The one runner of the tool on the simulated device, which the preview and the test kit share. The cross
# build does not add tools/ but builds the test kit, so tests/ includes this file too.
include_guard(GLOBAL)

qt_add_library(update_check_sandboxrun STATIC
    ${CMAKE_CURRENT_LIST_DIR}/sandboxrun.cpp ${CMAKE_CURRENT_LIST_DIR}/sandboxrun.h
    ${CMAKE_CURRENT_LIST_DIR}/toolactivity.h
)
target_include_directories(update_check_sandboxrun PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(update_check_sandboxrun PUBLIC Qt6::Core)
