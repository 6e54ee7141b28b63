# Makes the Debian package of the build (cpack -G DEB), installs it with dpkg into a scratch
# root of its own (its own dpkg database, nothing of the machine's touched), checks what the
# install put in place and that the programs run from there, then removes the package and
# checks that nothing of it is left.
#
#   cmake -DBUILD_DIR=... -DWORK=... -DVERSION=... -DCPACK=... -DDPKG=... -DDPKG_DEB=...
#         -P PackageCheck.cmake

if(NOT EXISTS "${BUILD_DIR}/nerio-gui")
    message(STATUS "package check skipped: the console is not built")
    return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE strUid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT strUid STREQUAL "0")
    message(STATUS "package check skipped: dpkg installs as root only")
    return()
endif()

set(faults "")
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake"
    -B "${WORK}/package" RESULT_VARIABLE nResult OUTPUT_VARIABLE strOut ERROR_VARIABLE strOut)
file(GLOB debs "${WORK}/package/*.deb")
if(NOT nResult EQUAL 0 OR NOT debs)
    message(FATAL_ERROR "cpack -G DEB failed:\n${strOut}")
endif()
set(deb "${WORK}/package/nerio_${VERSION}_amd64.deb")
if(NOT debs STREQUAL deb)
    message(FATAL_ERROR "the package is '${debs}', not ${deb}")
endif()

# The control fields a package manager goes by.
execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" Package Version Depends
    OUTPUT_VARIABLE strFields RESULT_VARIABLE nResult)
if(NOT strFields MATCHES "Package: nerio\n" OR NOT strFields MATCHES "Version: ${VERSION}\n")
    list(APPEND faults "control fields: ${strFields}")
endif()
foreach(dependency IN ITEMS libc6 libqt6widgets6 qt6-qpa-plugins)
    if(NOT strFields MATCHES "Depends: [^\n]*${dependency}")
        list(APPEND faults "the package does not depend on ${dependency}: ${strFields}")
    endif()
endforeach()

# A root with an empty dpkg database: the package's dependencies are not in it.
set(root "${WORK}/root")
file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates")
file(TOUCH "${root}/var/lib/dpkg/status" "${root}/var/lib/dpkg/available")
set(dpkg "${DPKG}" "--root=${root}" "--log=${WORK}/dpkg.log" --force-depends)
execute_process(COMMAND ${dpkg} --install "${deb}"
    RESULT_VARIABLE nResult OUTPUT_VARIABLE strOut ERROR_VARIABLE strOut)
if(NOT nResult EQUAL 0)
    message(FATAL_ERROR "dpkg --install failed:\n${strOut}")
endif()

set(installed
    usr/bin/nerio-gui usr/bin/nerio-headsim usr/bin/nerio-cfg usr/bin/raa
    usr/share/man/man1/nerio-gui.1 usr/share/man/man1/nerio-headsim.1
    usr/share/man/man1/nerio-cfg.1 usr/share/man/man1/raa.1
    usr/share/applications/com.ostavik.nerio.desktop
    usr/share/applications/com.ostavik.nerio.raa.desktop
    usr/share/metainfo/com.ostavik.nerio.metainfo.xml
    usr/share/mime/packages/com.ostavik.nerio.xml
    usr/share/icons/hicolor/scalable/apps/nerio-gui.svg
    usr/share/icons/hicolor/48x48/apps/nerio-gui.png
    usr/share/icons/hicolor/256x256/apps/nerio-gui.png
    usr/share/doc/nerio/copyright usr/share/doc/nerio/CHANGELOG.md)
foreach(path IN LISTS installed)
    if(NOT EXISTS "${root}/${path}")
        list(APPEND faults "the install has no /${path}")
    endif()
endforeach()
execute_process(COMMAND ${dpkg} --status nerio OUTPUT_VARIABLE strStatus)
if(NOT strStatus MATCHES "Status: install ok installed")
    list(APPEND faults "dpkg does not list the package as installed: ${strStatus}")
endif()
# The installed programs are the package's, stripped: each still answers.
foreach(program IN ITEMS nerio-gui nerio-headsim nerio-cfg raa)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
        --unset=QT_QPA_PLATFORM "${root}/usr/bin/${program}" --version
        OUTPUT_VARIABLE strVersion RESULT_VARIABLE nVersion)
    if(NOT nVersion EQUAL 0 OR NOT strVersion STREQUAL "${program} ${VERSION}\n")
        list(APPEND faults "the installed ${program} --version: '${strVersion}'")
    endif()
endforeach()

execute_process(COMMAND ${dpkg} --remove nerio
    RESULT_VARIABLE nResult OUTPUT_VARIABLE strOut ERROR_VARIABLE strOut)
file(GLOB_RECURSE left LIST_DIRECTORIES false "${root}/usr/*")
if(NOT nResult EQUAL 0)
    list(APPEND faults "dpkg --remove failed:\n${strOut}")
elseif(left)
    list(JOIN left "\n    " strLeft)
    list(APPEND faults "the removal left:\n    ${strLeft}")
endif()

file(REMOVE_RECURSE "${WORK}")
if(faults)
    list(JOIN faults "\n  " strFaults)
    message(FATAL_ERROR "the Debian package is faulty:\n  ${strFaults}")
endif()
message(STATUS "${deb} installed, checked and removed")
