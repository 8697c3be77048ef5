# Configures a throwaway build with an extra CA bundle, then moves the bundle away: the generated
# settings must hold the certificate's text itself and never the build machine's path to it.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P extra_ca_compiled_in.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(pem "${WORK_DIR}/extra-ca-for-this-build.pem")
# Not a real certificate: the build only copies the text.
file(WRITE "${pem}" "-----BEGIN CERTIFICATE-----\nTE9SVkFORS1URVNULUNB\n-----END CERTIFICATE-----\n")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G Ninja
            -DLORVANE_BUILD_TESTS=OFF -DLORVANE_BUILD_GUI=OFF "-DEXTRA_CA_BUNDLE=${pem}"
    RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the build did not configure with EXTRA_CA_BUNDLE")
endif()
file(REMOVE "${pem}")
file(READ "${WORK_DIR}/build/generated/lorvane/build_config.h" header)
string(FIND "${header}" "extra-ca-for-this-build" path_at)
if(NOT path_at EQUAL -1)
    message(FATAL_ERROR "the build settings name the bundle's path; the launcher would read it at run time")
endif()
# "TE9S" of the certificate's body, as the bytes the header spells out.
string(FIND "${header}" "char(0x54),char(0x45),char(0x39),char(0x53)" text_at)
if(text_at EQUAL -1)
    message(FATAL_ERROR "the bundle's text is not compiled in")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "extra CA compiled in")
