# Installs the build into a fresh prefix, the application directory as a packager sets it, and checks that
# the tool lands directly in it, so that its applicationDirPath() is the folder holding the payload, with
# its manual page and bash completion in the share folder beside that directory (/usr/local/share for
# /usr/local/Pellavo), and that the sample payload lands in AutoRun only when its component is asked for.
get_filename_component(beside ${PREFIX} DIRECTORY)
set(share ${beside}/share)
file(REMOVE_RECURSE ${PREFIX} ${share})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
if(NOT EXISTS ${PREFIX}/update_check OR IS_DIRECTORY ${PREFIX}/update_check)
    message(FATAL_ERROR "the tool is not at ${PREFIX}/update_check")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
if(NOT installed STREQUAL "update_check")
    message(FATAL_ERROR "the default install puts more than the tool into the application directory: ${installed}")
endif()
file(GLOB_RECURSE installed RELATIVE ${share} ${share}/*)
list(SORT installed)
set(expected bash-completion/completions/update_check man/man1/update_check.1.gz)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "the default install puts '${installed}' into ${share}, expected '${expected}'")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component sample-payload
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install of the sample payload failed: ${status}")
endif()
if(NOT EXISTS ${PREFIX}/AutoRun/update_check.desktop)
    message(FATAL_ERROR "the sample payload has no ${PREFIX}/AutoRun/update_check.desktop")
endif()
