# Build-time settings of the launcher, compiled into one generated header.
#
# A release build (LORVANE_RELEASE, the "release" preset) has no defaults for the community's own
# servers and refuses to configure until they are given; other builds talk to loopback.
option(LORVANE_RELEASE "Build for players: the community settings must be given" OFF)
if(LORVANE_RELEASE)
    set(default_file_origin "")
    set(default_account_origin "")
else()
    set(default_file_origin "https://127.0.0.1:8443")
    set(default_account_origin "https://127.0.0.1:8444")
endif()
set(FILE_SERVER_ORIGIN "${default_file_origin}" CACHE STRING
    "Origin (https scheme and host, no path) of the community file server")
set(ACCOUNT_SERVER_ORIGIN "${default_account_origin}" CACHE STRING
    "Origin (https scheme and host, no path) of the community Yggdrasil account server")
set(AGENT_ARCHIVE_SHA256 "" CACHE STRING
    "Expected SHA-256 (hex) of authlib-injector.jar as published by the file server")
set(EXTRA_CA_BUNDLE "" CACHE FILEPATH
    "A PEM file of CA certificates trusted in addition to the system store (empty: none)")
set(UPSTREAM_REWRITES "" CACHE STRING
    "Upstream URL prefix rewrites for a mirror, FROM=TO pairs separated by ';'")
set(FORGE_VERSION_PIN "" CACHE STRING
    "Install this Forge version instead of asking Forge's promotions (empty: ask)")

if(LORVANE_RELEASE)
    set(missing_settings "")
    foreach(setting FILE_SERVER_ORIGIN ACCOUNT_SERVER_ORIGIN AGENT_ARCHIVE_SHA256)
        if("${${setting}}" STREQUAL "")
            list(APPEND missing_settings ${setting})
        endif()
    endforeach()
    if(missing_settings)
        list(JOIN missing_settings ", " missing_text)
        message(FATAL_ERROR "A release build needs the community's settings; give them with -D: ${missing_text}")
    endif()
endif()
if(NOT "${AGENT_ARCHIVE_SHA256}" STREQUAL "" AND NOT "${AGENT_ARCHIVE_SHA256}" MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "AGENT_ARCHIVE_SHA256 must be a hex SHA-256 digest, got '${AGENT_ARCHIVE_SHA256}'")
endif()
string(LENGTH "${AGENT_ARCHIVE_SHA256}" agent_digest_length)
if(NOT agent_digest_length EQUAL 0 AND NOT agent_digest_length EQUAL 64)
    message(FATAL_ERROR "AGENT_ARCHIVE_SHA256 must be 64 hex digits, got ${agent_digest_length}")
endif()
string(TOLOWER "${AGENT_ARCHIVE_SHA256}" AGENT_ARCHIVE_SHA256_LOWER)

foreach(origin FILE_SERVER_ORIGIN ACCOUNT_SERVER_ORIGIN)
    if(NOT "${${origin}}" MATCHES "^https://[^/]+$")
        message(FATAL_ERROR "${origin} must be an https origin without a path, got '${${origin}}'")
    endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
    ${CMAKE_BINARY_DIR}/generated/lorvane/build_config.h @ONLY)
