# BASH_COMPLETION_DIR: where bash-completion looks for a program's completion, relative to the install
# prefix, so that a package (prefix /usr), a user's install (~/.local) and a staged install all put it in
# the folder that the bash-completion of that prefix reads. bash-completion's pkg-config file gives the
# folder under its own prefix (/usr/share/bash-completion/completions under /usr); without it the folder
# is the one bash-completion reads under every prefix of XDG_DATA_DIRS.
include(GNUInstallDirs)
set(BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_get_variable(completions_dir bash-completion completionsdir)
    pkg_get_variable(completions_prefix bash-completion prefix)
    if(completions_dir AND completions_prefix AND completions_dir MATCHES "^${completions_prefix}/")
        file(RELATIVE_PATH BASH_COMPLETION_DIR ${completions_prefix} ${completions_dir})
    endif()
endif()
