# Installs the preview component into a fresh prefix and checks that the preview finds everything it needs
# there (it runs the sample update from the installed copy), and that the stand-in sudo lies only under
# libexec, where no PATH ever points.
file(REMOVE_RECURSE ${PREFIX})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component preview
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install of the preview failed: ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected bin/update_check-preview libexec/update_check/sandbox libexec/update_check/sudo
             libexec/update_check/update_check share/bash-completion/completions/update_check-preview
             share/doc/update-check-preview/changelog.gz share/doc/update-check-preview/copyright
             share/lintian/overrides/update-check-preview share/man/man1/update_check-preview.1.gz)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "the preview installs '${installed}', expected '${expected}'")
endif()

execute_process(COMMAND ${PREFIX}/bin/update_check-preview --app ${SAMPLE_PAYLOAD} --from 1.1.1
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "Verdict: hands over")
    message(FATAL_ERROR "the installed preview failed (${status}): ${output}${errors}")
endif()
