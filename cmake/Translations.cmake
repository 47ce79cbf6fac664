# The translations of the texts a person reads, compiled from the Qt Linguist sources in i18n/ with lrelease
# and embedded as a resource under :/i18n. Debian's qt6-l10n-tools ships lrelease without the CMake package
# that would provide qt_add_translations, so the build runs it itself. lrelease is a host program: the
# board build runs the same one.
find_program(UPDATE_CHECK_LRELEASE lrelease PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
if(NOT UPDATE_CHECK_LRELEASE)
    message(FATAL_ERROR "lrelease not found in /usr/lib/qt6/bin: scripts/setup.sh installs qt6-l10n-tools")
endif()

# Appends to OUT_VAR the generated sources that register the compiled translations of TS_FILES.
function(update_check_add_translations OUT_VAR)
    set(qm_dir ${CMAKE_CURRENT_BINARY_DIR}/i18n)
    set(qrc ${qm_dir}/translations.qrc)
    set(qrc_entries "")
    set(qm_files "")
    foreach(ts ${ARGN})
        get_filename_component(name ${ts} NAME_WE)
        set(qm ${qm_dir}/${name}.qm)
        add_custom_command(OUTPUT ${qm}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${qm_dir}
            COMMAND ${UPDATE_CHECK_LRELEASE} -silent -nounfinished ${ts} -qm ${qm}
            DEPENDS ${ts}
            COMMENT "Compiling the translation ${name}")
        string(APPEND qrc_entries "        <file>${name}.qm</file>\n")
        list(APPEND qm_files ${qm})
    endforeach()
    file(WRITE ${qrc}.in "<RCC>\n    <qresource prefix=\"/i18n\">\n${qrc_entries}    </qresource>\n</RCC>\n")
    configure_file(${qrc}.in ${qrc} COPYONLY)
    # The .qm files are outputs of the commands above, so rcc runs after lrelease.
    qt_add_resources(rcc_sources ${qrc} OPTIONS --name update_check_translations)
    set(${OUT_VAR} ${${OUT_VAR}} ${rcc_sources} PARENT_SCOPE)
endfunction()
