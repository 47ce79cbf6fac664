# Installs the build into a fresh prefix, the application directory as a packager sets it, and checks that
# the tool lands directly in it, so that its applicationDirPath() is the folder holding the payload, and
# that the sample payload lands in AutoRun only when its component is asked for.
file(REMOVE_RECURSE ${PREFIX})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
if(NOT EXISTS ${PREFIX}/update_check OR IS_DIRECTORY ${PREFIX}/update_check)
    message(FATAL_ERROR "the tool is not at ${PREFIX}/update_check")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
if(NOT installed STREQUAL "update_check")
    message(FATAL_ERROR "the default install holds more than the tool: ${installed}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component sample-payload
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install of the sample payload failed: ${status}")
endif()
if(NOT EXISTS ${PREFIX}/AutoRun/update_check.desktop)
    message(FATAL_ERROR "the sample payload has no ${PREFIX}/AutoRun/update_check.desktop")
endif()
