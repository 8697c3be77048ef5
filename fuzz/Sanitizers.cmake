# Included before any target exists when LORVANE_FUZZ is on: every library is compiled with
# libFuzzer's coverage hooks and with AddressSanitizer and UndefinedBehaviorSanitizer, so that a fault
# anywhere below a fuzz target stops it. Undefined behaviour is fatal, not a warning.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LORVANE_FUZZ needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(LORVANE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
add_compile_options(${LORVANE_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
add_link_options(${LORVANE_SANITIZE_FLAGS})
