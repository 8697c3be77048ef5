# Build-time settings of the launcher, compiled into one generated header.
#
# A release build (LORVANE_RELEASE, the "release" preset) has no defaults for the community's own
# servers and refuses to configure until they are given; other builds talk to loopback.
option(LORVANE_RELEASE "Build for players: the community settings must be given" OFF)
# What only tests and benchmarks ask of the window through the environment (LORVANE_SCREENSHOT_DIR,
# LORVANE_REPORT_FIRST_PAINT) is left out of the players' build.
if(LORVANE_RELEASE)
    set(default_test_hooks OFF)
else()
    set(default_test_hooks ON)
endif()
option(LORVANE_TEST_HOOKS "Build the window's test-only hooks (pictures, start-up report)" ${default_test_hooks})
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
set(FORGE_VERSION_PIN "47.4.10" CACHE STRING
    "The Forge build the launcher installs, with FORGE_INSTALLER_SHA1 (empty: 47.4.10)")
option(FORGE_TRUST_HOST_FOR_NEWEST
    "Ask Forge's promotions for the newest build instead of FORGE_VERSION_PIN, and trust the installer digest served beside it by the same host"
    OFF)
# Digests the launcher trusts whoever serves the files (a mirror is a cache, not a source of trust).
# The defaults are those Mojang and Forge publish for the real files; a build against a test mirror
# names its own.
set(VERSION_JSON_SHA1 "e846101ba6cf0b548e8b71624c7351b6458c5349" CACHE STRING
    "SHA-1 of the 1.20.1 version JSON")
set(RUNTIME_MANIFEST_SHA1S
    "linux=71651340afda9fe593026fa7c56b1d9e2dbc1292;mac-os=b330c3b6040b6693ab2d39b3122fa397ebd2cf69;mac-os-arm64=e0c8d5ccfe8cfb38075ff1b7f6352d7b03fd7868;windows-arm64=53058a37f481848f1654d26f9df73980501e0c73;windows-x64=89ce85ccb518c62e18b4b58d63399ba2d9611426;windows-x86=5c9039c8f794a07a213b91fee846ed7376017731"
    CACHE STRING "SHA-1 of each platform's Java runtime manifest for 1.20.1, PLATFORM=SHA1 pairs separated by ';'")
set(FORGE_INSTALLER_SHA1 "" CACHE STRING
    "SHA-1 of the Forge installer of FORGE_VERSION_PIN (empty: the published one of 1.20.1-47.4.10 when that is the pin)")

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

# The extra CA travels inside the build: its certificates are read here and compiled in, so that the
# launcher never reads the build machine's path on a player's machine, where anyone able to create
# that path could add a CA that the password's request trusts.
set(EXTRA_CA_PEM_BYTES "")
if(NOT "${EXTRA_CA_BUNDLE}" STREQUAL "")
    if(NOT EXISTS "${EXTRA_CA_BUNDLE}")
        message(FATAL_ERROR "EXTRA_CA_BUNDLE names no file: '${EXTRA_CA_BUNDLE}'")
    endif()
    file(READ "${EXTRA_CA_BUNDLE}" extra_ca_text)
    if(NOT extra_ca_text MATCHES "-----BEGIN CERTIFICATE-----")
        message(FATAL_ERROR "EXTRA_CA_BUNDLE holds no PEM certificate: '${EXTRA_CA_BUNDLE}'")
    endif()
    file(READ "${EXTRA_CA_BUNDLE}" extra_ca_hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "char(0x\\1)," EXTRA_CA_PEM_BYTES "${extra_ca_hex}")
    # A changed bundle configures again.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${EXTRA_CA_BUNDLE}")
endif()

# Whoever serves Forge's files (a mirror of UPSTREAM_REWRITES, or a compromised host) chooses every
# processor, library and JVM argument of an installer it also vouches for: a build trusts none of
# them unless it says so.
if(FORGE_TRUST_HOST_FOR_NEWEST)
    message(WARNING "FORGE_TRUST_HOST_FOR_NEWEST is ON: this build installs whichever Forge build "
        "Forge's promotions name and trusts the installer digest served by the same host; whoever "
        "serves those files chooses the code the launcher runs. FORGE_VERSION_PIN is not used.")
    set(FORGE_VERSION_PIN_USED "")
    set(FORGE_INSTALLER_SHA1_USED "")
elseif("${FORGE_VERSION_PIN}" STREQUAL "")
    set(FORGE_VERSION_PIN_USED "47.4.10")
    set(FORGE_INSTALLER_SHA1_USED "${FORGE_INSTALLER_SHA1}")
else()
    set(FORGE_VERSION_PIN_USED "${FORGE_VERSION_PIN}")
    set(FORGE_INSTALLER_SHA1_USED "${FORGE_INSTALLER_SHA1}")
endif()
if(NOT "${FORGE_VERSION_PIN_USED}" STREQUAL "" AND "${FORGE_INSTALLER_SHA1_USED}" STREQUAL "")
    if(FORGE_VERSION_PIN_USED STREQUAL "47.4.10" OR FORGE_VERSION_PIN_USED STREQUAL "1.20.1-47.4.10")
        set(FORGE_INSTALLER_SHA1_USED "66bfea9963bfa60d88bab6b2750e74a958392715")
    else()
        message(FATAL_ERROR "FORGE_VERSION_PIN ${FORGE_VERSION_PIN_USED} needs FORGE_INSTALLER_SHA1, the installer's SHA-1")
    endif()
endif()
foreach(pin VERSION_JSON_SHA1 FORGE_INSTALLER_SHA1_USED)
    if(NOT "${${pin}}" STREQUAL "" AND NOT "${${pin}}" MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR "${pin} must be a hex SHA-1, got '${${pin}}'")
    endif()
endforeach()

foreach(origin FILE_SERVER_ORIGIN ACCOUNT_SERVER_ORIGIN)
    if(NOT "${${origin}}" MATCHES "^https://[^/]+$")
        message(FATAL_ERROR "${origin} must be an https origin without a path, got '${${origin}}'")
    endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
    ${CMAKE_BINARY_DIR}/generated/lorvane/build_config.h @ONLY)
