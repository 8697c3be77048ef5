# The players' build (LORVANE_RELEASE) reads no test-only environment variable: the window's picture
# (LORVANE_SCREENSHOT_DIR) and the start-up report (LORVANE_REPORT_FIRST_PAINT) are left out of the
# code that reads them, while the status log of the installer test (LORVANE_STATUS_LOG, appended
# safely) stays. Compiles the two files that read them in a throwaway release build and looks for
# the names in the objects; the development build's objects (BUILD_DIR) must hold them, or the check
# would find nothing anywhere.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DBUILD_DIR=... -P test_hooks_left_out.cmake
set(objects src/app/CMakeFiles/lorvane-launcher.dir/main.cpp.o src/app/CMakeFiles/lorvane_app.dir/first_paint.cpp.o)
set(test_only LORVANE_SCREENSHOT_DIR LORVANE_REPORT_FIRST_PAINT)

# names_in(OUT BUILD): the LORVANE_* names the objects of BUILD hold.
function(names_in out build)
    set(found "")
    foreach(object IN LISTS objects)
        if(NOT EXISTS "${build}/${object}")
            message(FATAL_ERROR "no ${build}/${object}")
        endif()
        file(STRINGS "${build}/${object}" names REGEX "LORVANE_[A-Z_]+")
        list(APPEND found ${names})
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

names_in(development "${BUILD_DIR}")
foreach(name IN LISTS test_only ITEMS LORVANE_STATUS_LOG)
    if(NOT development MATCHES "${name}")
        message(FATAL_ERROR "the development build reads no ${name}: this check would find nothing")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja -DLORVANE_RELEASE=ON
            -DLORVANE_BUILD_TESTS=OFF -DLORVANE_BUILD_STANDIN=OFF
            -DFILE_SERVER_ORIGIN=https://files.example -DACCOUNT_SERVER_ORIGIN=https://accounts.example
            -DAGENT_ARCHIVE_SHA256=0000000000000000000000000000000000000000000000000000000000000000
    RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the release build did not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}" --target ${objects} RESULT_VARIABLE built OUTPUT_QUIET)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the release build's objects did not compile")
endif()
names_in(release "${WORK_DIR}")
foreach(name IN LISTS test_only)
    if(release MATCHES "${name}")
        message(FATAL_ERROR "the players' build reads ${name}")
    endif()
endforeach()
if(NOT release MATCHES "LORVANE_STATUS_LOG")
    message(FATAL_ERROR "the players' build lost the status log the installer test reads")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "test-only hooks left out of the players' build")
