# Each library's include path holds its own headers and those of the layers below it, nothing
# else: a header of a layer above, of the Qt layer or of a tool is not found. Every case below
# compiles a one-line file with a library's include directories and definitions (as its own
# sources and everything linking it get them), and the result must be the one given: "found"
# compiles, "refused" fails on exactly that header not being found. The found cases keep the
# check honest: an empty or broken include path would refuse everything.
#
#   cmake -DCXX=... -DINCLUDES=<LayerIncludes.cmake> -DWORK=<scratch folder> -P IncludeLayers.cmake

set(cases
    "nerio_common       protocol/NRPacket.h            refused"
    "nerio_common       QObject                        refused"
    "nerio_protocol     common/Constants.h             found"
    "nerio_protocol     processing/BeamGeometry.h      refused"
    "nerio_protocol     transport/Semaphore.h          refused"
    "nerio_processing   protocol/NRScanLineData.h      found"
    "nerio_processing   display/DisplayCore.h          refused"
    "nerio_processing   comm/DataComm.h                refused"
    "nerio_transport    common/TextFormat.h            found"
    "nerio_transport    protocol/NRPacket.h            refused"
    "nerio_display_core transport/Semaphore.h          found"
    "nerio_display_core processing/BeamGeometry.h      refused"
    "nerio_display_core comm/DataComm.h                refused"
    "nerio_display_core display/qt/CFrameView.h        refused"
    "nerio_services     transport/Semaphore.h          found"
    "nerio_services     protocol/NRSensorCalibration.h found"
    "nerio_services     comm/DataComm.h                refused"
    "nerio_services     archive/ArchiveWriter.h        refused"
    "nerio_services     processing/BeamGeometry.h      refused"
    "nerio_comm         services/ConsoleServices.h     found"
    "nerio_comm         display/DisplayCore.h          found"
    "nerio_comm         processing/BeamGeometry.h      found"
    "nerio_comm         archive/ArchiveWriter.h        refused"
    "nerio_archive      services/ReplayedLineSink.h    found"
    "nerio_archive      processing/BeamGeometry.h      found"
    "nerio_archive      comm/CommSubsystem.h           refused"
    "nerio_archive      comm/DataComm.h                refused"
    "nerio_archive      comm/ScanLineFanOut.h          refused"
    "nerio_archive      display/DisplayCore.h          refused"
    "nerio_archive      app/Console.h                  refused"
    "nerio_appcore      archive/ArchiveWriter.h        found"
    "nerio_appcore      comm/CommSubsystem.h           found"
    "nerio_appcore      app/qt/ControlDlg.h            refused"
    "nerio_appcore      dialogs/Led.h                  refused"
    "nerio_appcore      tools/headsim/HeadSimulator.h  refused"
    "nerio_appcore      QWidget                        refused"
    "nerio_headsim      protocol/NRPacket.h            found"
    "nerio_headsim      tools/ToolCommandLine.h        found"
    "nerio_headsim      comm/DataComm.h                refused"
    "nerio_headsim      app/ParameterRules.h           refused"
)

include("${INCLUDES}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(faults "")
set(nCase 0)
foreach(line IN LISTS cases)
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 0 library)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    if(NOT DEFINED "INCLUDES_${library}")
        list(APPEND faults "${library}: not a library of this build")
        continue()
    endif()
    math(EXPR nCase "${nCase} + 1")
    set(probe "${WORK}/probe${nCase}.cpp")
    if(header MATCHES "\\.h$")
        file(WRITE "${probe}" "#include \"${header}\"\n")
    else()
        file(WRITE "${probe}" "#include <${header}>\n")
    endif()
    set(flags "")
    foreach(dir IN LISTS "INCLUDES_${library}")
        list(APPEND flags "-I${dir}")
    endforeach()
    foreach(definition IN LISTS "DEFINES_${library}")
        list(APPEND flags "-D${definition}")
    endforeach()
    execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only ${flags} "${probe}"
        RESULT_VARIABLE nResult OUTPUT_VARIABLE strOut ERROR_VARIABLE strOut)
    string(REGEX REPLACE "[.+*]" "\\\\\\0" headerPattern "${header}")
    if(expected STREQUAL "found" AND NOT nResult EQUAL 0)
        list(APPEND faults "${library} cannot include ${header}:\n${strOut}")
    elseif(expected STREQUAL "refused" AND nResult EQUAL 0)
        list(APPEND faults "${library} includes ${header}, a header of a layer it must not see")
    elseif(expected STREQUAL "refused" AND
           NOT strOut MATCHES "${headerPattern}: No such file or directory")
        list(APPEND faults
            "${library} with ${header} failed otherwise than not finding it:\n${strOut}")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(faults)
    list(JOIN faults "\n  " strFaults)
    message(FATAL_ERROR "include layering broken:\n  ${strFaults}")
endif()
message(STATUS "include layering holds: ${nCase} cases")
