# Installs the build into a fresh prefix and checks what lands there, then uninstalls it and
# checks that nothing is left: the programs (each answering --version), their manual pages with
# the release's version, the licence and change log, the ".raa" file type (accepted by
# update-mime-database, by name and by its first bytes) and the archive tool's entry for it;
# when the console is built, its launcher (valid for desktop-file-validate, registered for
# ".raa"), its icon and its AppStream metainfo (valid for appstreamcli).
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_GUI=ON|OFF -DVERSION=... -DUNINSTALL=<Uninstall.cmake>
#         -DDESKTOP_FILE_VALIDATE=... -DAPPSTREAMCLI=... -DUPDATE_MIME_DATABASE=...
#         -P InstallCheck.cmake

# A build of a few targets only (the ThreadSanitizer run) has nothing whole to install.
foreach(built IN ITEMS tools/nerio-headsim tools/nerio-cfg tools/raa)
    if(NOT EXISTS "${BUILD_DIR}/${built}")
        message(STATUS "install check skipped: ${built} is not built")
        return()
    endif()
endforeach()

# `cmake --install` writes the build folder's install manifest, which the uninstall target
# reads: the one of an install the developer made stays as it was.
set(manifest "${BUILD_DIR}/install_manifest.txt")
set(savedManifest "${PREFIX}.manifest")
file(REMOVE "${savedManifest}")
if(EXISTS "${manifest}")
    file(RENAME "${manifest}" "${savedManifest}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE nResult OUTPUT_QUIET ERROR_VARIABLE strError)
if(NOT nResult EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${strError}")
endif()

include(GNUInstallDirs)
set(share "${PREFIX}/${CMAKE_INSTALL_DATADIR}")
set(programs nerio-headsim nerio-cfg raa)
if(WITH_GUI)
    list(APPEND programs nerio-gui)
else()
    message(STATUS "core-only build: nerio-gui, its launcher, icon and metainfo are not built; "
        "not checked")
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
        if(NOT nVersion EQUAL 0 OR NOT strVersion STREQUAL "${program} ${VERSION}\n")
            list(APPEND faults "${path} --version: '${strVersion}'")
        endif()
    endif()
    set(page "${PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${program}.1")
    if(NOT EXISTS "${page}")
        list(APPEND faults "no manual page of ${program}")
    else()
        file(STRINGS "${page}" title LIMIT_COUNT 1)
        if(NOT title MATCHES "^\\.TH [A-Z-]+ 1 \"[0-9]+-[0-9]+-[0-9]+\" \"Nerio ${VERSION}\"")
            list(APPEND faults "${page} is not titled for this release: ${title}")
        endif()
    endif()
endforeach()

foreach(doc IN ITEMS copyright CHANGELOG.md)
    if(NOT EXISTS "${share}/doc/nerio/${doc}")
        list(APPEND faults "no ${share}/doc/nerio/${doc}")
    endif()
endforeach()
if(EXISTS "${share}/doc/nerio/copyright")
    file(READ "${share}/doc/nerio/copyright" strLicence)
    if(NOT strLicence MATCHES "MIT License" OR
       NOT strLicence MATCHES "Copyright \\(c\\) [0-9]+ Ostavik")
        list(APPEND faults "the installed copyright file is not the MIT licence of Ostavik")
    endif()
endif()

# A desktop entry: valid, starting exec, registered for the ".raa" type.
function(check_entry entry exec)
    if(NOT EXISTS "${entry}")
        set(faults "${faults};no ${entry}" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${entry}"
        RESULT_VARIABLE nValid OUTPUT_VARIABLE strValid ERROR_VARIABLE strValid)
    if(NOT nValid EQUAL 0 OR NOT strValid STREQUAL "")
        list(APPEND faults "desktop-file-validate ${entry}: ${strValid}")
    endif()
    file(STRINGS "${entry}" execLine REGEX "^Exec=")
    file(STRINGS "${entry}" iconLine REGEX "^Icon=")
    file(READ "${entry}" strEntry)
    if(NOT execLine STREQUAL "Exec=${exec}" OR NOT iconLine STREQUAL "Icon=nerio-gui")
        list(APPEND faults "${entry} starts '${execLine}' with '${iconLine}'")
    endif()
    if(NOT strEntry MATCHES "\nMimeType=application/x-nerio-raa;\n")
        list(APPEND faults "${entry} is not registered for .raa files")
    endif()
    set(faults "${faults}" PARENT_SCOPE)
endfunction()

check_entry("${share}/applications/com.ostavik.nerio.raa.desktop" "raa info %F")

# The file type as a desktop reads it: the database built from the installed package file.
set(mimePackage "${share}/mime/packages/com.ostavik.nerio.xml")
if(NOT EXISTS "${mimePackage}")
    list(APPEND faults "no ${mimePackage}")
else()
    # With the prefix among the data folders it says nothing unless the package file is faulty.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_DIRS=${share}"
        "XDG_DATA_HOME=${share}" "${UPDATE_MIME_DATABASE}" "${share}/mime"
        RESULT_VARIABLE nMime OUTPUT_VARIABLE strMime ERROR_VARIABLE strMime)
    file(STRINGS "${share}/mime/globs2" globs REGEX "application/x-nerio-raa")
    if(NOT nMime EQUAL 0 OR NOT strMime STREQUAL "")
        list(APPEND faults "update-mime-database: ${strMime}")
    elseif(NOT globs MATCHES "application/x-nerio-raa:\\*\\.raa")
        list(APPEND faults "the MIME database has no *.raa: '${globs}'")
    elseif(NOT EXISTS "${share}/mime/application/x-nerio-raa.xml")
        list(APPEND faults "the MIME database has no application/x-nerio-raa")
    else()
        file(READ "${share}/mime/magic" strMagic HEX)
        # The type, then at offset 0 a four-byte value: 47 3d 08 3d, the file id and the
        # magic number that open every ".raa" header.
        string(CONCAT magicRule "6170706c69636174696f6e2f782d6e6572696f2d7261615d0a" # type]
            "3e303d0004" "473d083d")
        if(NOT strMagic MATCHES "${magicRule}")
            list(APPEND faults "the MIME database does not know .raa files by their header")
        endif()
    endif()
    # The database is what the triggers of the system's own make; it is not installed.
    foreach(generated IN ITEMS aliases generic-icons globs globs2 icons magic mime.cache
            subclasses treemagic types version XMLnamespaces application)
        file(REMOVE_RECURSE "${share}/mime/${generated}")
    endforeach()
endif()

if(WITH_GUI)
    check_entry("${share}/applications/com.ostavik.nerio.desktop" "nerio-gui %f")
    set(icon "${share}/icons/hicolor/scalable/apps/nerio-gui.svg")
    if(NOT EXISTS "${icon}")
        list(APPEND faults "no ${icon}")
    else()
        file(READ "${icon}" strIcon)
        if(NOT strIcon MATCHES "<svg[^>]*viewBox=")
            list(APPEND faults "${icon} is not a scalable SVG picture")
        endif()
    endif()
    foreach(size 48 128 256)
        set(picture "${share}/icons/hicolor/${size}x${size}/apps/nerio-gui.png")
        if(NOT EXISTS "${picture}")
            list(APPEND faults "no ${picture}")
        else()
            # The PNG header's width, bytes 16 to 19, big-endian.
            file(READ "${picture}" strWidth OFFSET 16 LIMIT 4 HEX)
            math(EXPR nWidth "0x${strWidth}")
            if(NOT nWidth EQUAL size)
                list(APPEND faults "${picture} is ${nWidth} pixels wide")
            endif()
        endif()
    endforeach()
    set(metainfo "${share}/metainfo/com.ostavik.nerio.metainfo.xml")
    if(NOT EXISTS "${metainfo}")
        list(APPEND faults "no ${metainfo}")
    else()
        execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --explain "${metainfo}"
            RESULT_VARIABLE nValid OUTPUT_VARIABLE strValid ERROR_VARIABLE strValid)
        file(READ "${metainfo}" strMetainfo)
        if(NOT nValid EQUAL 0)
            list(APPEND faults "appstreamcli validate: ${strValid}")
        elseif(NOT strMetainfo MATCHES "<release version=\"${VERSION}\" date=\"[0-9-]+\"/>")
            list(APPEND faults "${metainfo} does not name release ${VERSION}")
        endif()
    endif()
endif()

# Uninstalling from the manifest of this install leaves no file under the prefix.
execute_process(COMMAND "${CMAKE_COMMAND}" -DMANIFEST=${manifest} -P "${UNINSTALL}"
    RESULT_VARIABLE nUninstall OUTPUT_QUIET ERROR_VARIABLE strUninstall)
file(GLOB_RECURSE left "${PREFIX}/*")
if(NOT nUninstall EQUAL 0)
    list(APPEND faults "uninstall failed: ${strUninstall}")
elseif(left)
    list(JOIN left "\n    " strLeft)
    list(APPEND faults "uninstall left:\n    ${strLeft}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
file(REMOVE "${manifest}")
if(EXISTS "${savedManifest}")
    file(RENAME "${savedManifest}" "${manifest}")
endif()
list(REMOVE_ITEM faults "")
if(faults)
    list(JOIN faults "\n  " strFaults)
    message(FATAL_ERROR "installed tree incomplete:\n  ${strFaults}")
endif()
message(STATUS "installed, checked and uninstalled: ${programs}")
