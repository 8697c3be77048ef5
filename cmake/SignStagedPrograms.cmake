# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the install is staged and before it is packed: signs
# every program and DLL there with CPACK_LORVANE_SIGN_COMMAND (scripts/lib/authenticode-sign), after
# CPack's strip, so the signatures are of the bytes that ship.
file(GLOB_RECURSE staged_programs LIST_DIRECTORIES false
    "${CPACK_TEMPORARY_DIRECTORY}/*.exe" "${CPACK_TEMPORARY_DIRECTORY}/*.dll")
if(NOT staged_programs)
    message(FATAL_ERROR "no program or DLL staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
list(LENGTH staged_programs count)
message(STATUS "Authenticode: signing ${count} programs and DLLs")
execute_process(COMMAND ${CPACK_LORVANE_SIGN_COMMAND} ${staged_programs} RESULT_VARIABLE signed)
if(NOT signed EQUAL 0)
    message(FATAL_ERROR "signing the staged programs failed")
endif()
