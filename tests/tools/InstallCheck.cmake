# Installs the build into a fresh prefix and checks what lands there: the programs (each
# answering --version), their manual pages and, when the console is built, its launcher (valid
# for desktop-file-validate) and icon.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_GUI=ON|OFF -DDESKTOP_FILE_VALIDATE=... -P InstallCheck.cmake

# A build of a few targets only (the ThreadSanitizer run) has nothing whole to install.
foreach(built IN ITEMS tools/nerio-headsim tools/nerio-cfg tools/raa)
    if(NOT EXISTS "${BUILD_DIR}/${built}")
        message(STATUS "install check skipped: ${built} is not built")
        return()
    endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE nResult OUTPUT_QUIET ERROR_VARIABLE strError)
if(NOT nResult EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${strError}")
endif()

include(GNUInstallDirs)
set(programs nerio-headsim nerio-cfg raa)
if(WITH_GUI)
    list(APPEND programs nerio-gui)
else()
    message(STATUS "core-only build: nerio-gui, its launcher and icon are not built; not checked")
endif()

set(faults "")
foreach(program IN LISTS programs)
    set(path "${PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}")
    if(NOT EXISTS "${path}")
        list(APPEND faults "no ${path}")
    else()
        # The console answers before any window: without a window system a console that
        # started instead would fail here rather than open.
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            --unset=QT_QPA_PLATFORM "${path}" --version OUTPUT_VARIABLE strVersion
            RESULT_VARIABLE nVersion)
        if(NOT nVersion EQUAL 0 OR NOT strVersion MATCHES "^${program} [0-9]")
            list(APPEND faults "${path} --version: '${strVersion}'")
        endif()
    endif()
    if(NOT EXISTS "${PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${program}.1")
        list(APPEND faults "no manual page of ${program}")
    endif()
endforeach()

if(WITH_GUI)
    set(launcher "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/nerio-gui.desktop")
    set(icon "${PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/nerio-gui.svg")
    if(NOT EXISTS "${launcher}")
        list(APPEND faults "no ${launcher}")
    else()
        execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${launcher}"
            RESULT_VARIABLE nValid OUTPUT_VARIABLE strValid ERROR_VARIABLE strValid)
        if(NOT nValid EQUAL 0 OR NOT strValid STREQUAL "")
            list(APPEND faults "desktop-file-validate: ${strValid}")
        endif()
        file(STRINGS "${launcher}" execLine REGEX "^Exec=")
        file(STRINGS "${launcher}" iconLine REGEX "^Icon=")
        if(NOT execLine STREQUAL "Exec=nerio-gui" OR NOT iconLine STREQUAL "Icon=nerio-gui")
            list(APPEND faults "launcher starts '${execLine}' with '${iconLine}'")
        endif()
    endif()
    if(NOT EXISTS "${icon}")
        list(APPEND faults "no ${icon}")
    else()
        file(READ "${icon}" strIcon)
        if(NOT strIcon MATCHES "<svg[^>]*viewBox=")
            list(APPEND faults "${icon} is not a scalable SVG picture")
        endif()
    endif()
endif()

file(REMOVE_RECURSE "${PREFIX}")
if(faults)
    list(JOIN faults "\n  " strFaults)
    message(FATAL_ERROR "installed tree incomplete:\n  ${strFaults}")
endif()
message(STATUS "installed and checked: ${programs}")
