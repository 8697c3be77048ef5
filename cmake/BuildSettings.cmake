# Build-time settings of the launcher, compiled into one generated header.
set(FILE_SERVER_ORIGIN "https://127.0.0.1:8443" CACHE STRING
    "Origin (https scheme and host, no path) of the community file server")
set(ACCOUNT_SERVER_ORIGIN "https://127.0.0.1:8444" CACHE STRING
    "Origin (https scheme and host, no path) of the community Yggdrasil account server")
set(AGENT_ARCHIVE_SHA256 "" CACHE STRING
    "Expected SHA-256 (hex) of authlib-injector.jar as published by the file server")
set(EXTRA_CA_BUNDLE "" CACHE FILEPATH
    "A PEM file of CA certificates trusted in addition to the system store (empty: none)")
set(UPSTREAM_REWRITES "" CACHE STRING
    "Upstream URL prefix rewrites for a mirror, FROM=TO pairs separated by ';'")
set(FORGE_VERSION_PIN "" CACHE STRING
    "Install this Forge version instead of asking Forge's promotions (empty: ask)")

foreach(origin FILE_SERVER_ORIGIN ACCOUNT_SERVER_ORIGIN)
    if(NOT "${${origin}}" MATCHES "^https://[^/]+$")
        message(FATAL_ERROR "${origin} must be an https origin without a path, got '${${origin}}'")
    endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
    ${CMAKE_BINARY_DIR}/generated/lorvane/build_config.h @ONLY)
