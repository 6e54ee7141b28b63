# Configures the project once more with BUILD_TESTING=OFF, with every package that only the
# tests and benchmarks use made impossible to find: the configuration must succeed, and look
# for none of the test programs either.
#
#   cmake -DSOURCE_DIR=... -DWORK=... -DGENERATOR=... -DCXX=... -DCORE_ONLY=ON|OFF
#         -P WithoutTestsCheck.cmake

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DNERIO_CORE_ONLY=${CORE_ONLY} -DBUILD_TESTING=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_assimp=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
    RESULT_VARIABLE nResult OUTPUT_VARIABLE strOut ERROR_VARIABLE strOut)
set(faults "")
if(NOT nResult EQUAL 0)
    list(APPEND faults "the configuration without tests failed:\n${strOut}")
else()
    file(STRINGS "${WORK}/CMakeCache.txt" cache)
    foreach(looked IN ITEMS DESKTOP_FILE_VALIDATE APPSTREAMCLI UPDATE_MIME_DATABASE DPKG
            GTest_DIR benchmark_DIR assimp_DIR Qt6Test_DIR)
        if(cache MATCHES "(^|;)${looked}:")
            list(APPEND faults "the configuration without tests looked for ${looked}")
        endif()
    endforeach()
    if(EXISTS "${WORK}/tests" OR EXISTS "${WORK}/bench")
        list(APPEND faults "the configuration without tests has tests or benchmarks")
    endif()
endif()
file(REMOVE_RECURSE "${WORK}")
if(faults)
    list(JOIN faults "\n  " strFaults)
    message(FATAL_ERROR "${strFaults}")
endif()
message(STATUS "configured without tests, benchmarks and their packages")
