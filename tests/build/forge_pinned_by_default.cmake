# Configures throwaway builds and reads the Forge settings they were given: a build pins Forge
# 47.4.10 and its published SHA-1 unless told otherwise; asking Forge's promotions for the newest
# build takes FORGE_TRUST_HOST_FOR_NEWEST, which warns; an empty pin (what a build folder made before
# kept, or a script passes) is the default one.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P forge_pinned_by_default.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# configure(RESULT OUTPUT ARGS...): one configuration of the same build folder.
function(configure result_var output_var)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G Ninja
                -DLORVANE_BUILD_TESTS=OFF -DLORVANE_BUILD_GUI=OFF -DLORVANE_BUILD_STANDIN=OFF ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_header_setting name value)
    file(READ "${WORK_DIR}/build/generated/lorvane/build_config.h" header)
    string(FIND "${header}" "${name} = \"${value}\";" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${CASE}: the build settings do not hold ${name} = \"${value}\"")
    endif()
endfunction()

set(CASE "the default build")
configure(result output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CASE} did not configure:\n${output}")
endif()
expect_header_setting(FORGE_VERSION_PIN "47.4.10")
expect_header_setting(FORGE_INSTALLER_SHA1 "66bfea9963bfa60d88bab6b2750e74a958392715")
if(output MATCHES "FORGE_TRUST_HOST_FOR_NEWEST")
    message(FATAL_ERROR "${CASE} warns of a trust it does not give:\n${output}")
endif()

set(CASE "a build that trusts the host for the newest Forge")
configure(result output -DFORGE_TRUST_HOST_FOR_NEWEST=ON)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CASE} did not configure:\n${output}")
endif()
expect_header_setting(FORGE_VERSION_PIN "")
expect_header_setting(FORGE_INSTALLER_SHA1 "")
if(NOT output MATCHES "CMake Warning" OR NOT output MATCHES "FORGE_TRUST_HOST_FOR_NEWEST")
    message(FATAL_ERROR "${CASE} configured without a warning:\n${output}")
endif()

set(CASE "an empty pin without the trust")
configure(result output -DFORGE_TRUST_HOST_FOR_NEWEST=OFF -DFORGE_VERSION_PIN= -DFORGE_INSTALLER_SHA1=)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CASE} did not configure:\n${output}")
endif()
expect_header_setting(FORGE_VERSION_PIN "47.4.10")
expect_header_setting(FORGE_INSTALLER_SHA1 "66bfea9963bfa60d88bab6b2750e74a958392715")

set(CASE "another pin with its digest")
configure(result output -DFORGE_VERSION_PIN=47.4.0 -DFORGE_INSTALLER_SHA1=0123456789abcdef0123456789abcdef01234567)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CASE} did not configure:\n${output}")
endif()
expect_header_setting(FORGE_VERSION_PIN "47.4.0")
expect_header_setting(FORGE_INSTALLER_SHA1 "0123456789abcdef0123456789abcdef01234567")

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "Forge pinned by default")
