#pragma once
// The bounds that every download and every document from outside is taken within, by kind, in one
// place. Each cap stands well above what the real file measures (noted beside it), so that only a
// server that sends without end, or a document that no publisher would write, meets it; a rate
// floor ends a transfer that trickles. Tests hand smaller ones to the functions that take them.

#include "platform/http.h"

namespace lorvane::platform
{

inline constexpr long long MIB = 1024 * 1024;

// Streamed downloads (the engine's files, mods, the agent archive): at least 4 KiB in every 30 s
// once the body has begun. A link of 256 kbit/s shared by 128 transfers still moves 250 bytes a
// second for each; a server that sends a byte every half second moves 60 in that time.
inline constexpr RateFloor DOWNLOAD_RATE_FLOOR{4 * 1024, 30};

// Files without a published size.
inline constexpr long long AGENT_ARCHIVE_MAX_BYTES = 4 * MIB;    // authlib-injector 1.2: about 0.4 MB
inline constexpr long long MOD_FILE_MAX_BYTES = 256 * MIB;       // the largest mods: some tens of MB
inline constexpr long long FORGE_INSTALLER_MAX_BYTES = 64 * MIB; // 1.20.1-47.4.10: 6,078,070 bytes
// Any other file the download engine is given without a size: every library and runtime file
// Mojang lists has one; the largest of them (a runtime's modules file) is about 130 MB.
inline constexpr long long UNPUBLISHED_FILE_MAX_BYTES = 256 * MIB;

// JSON documents, read whole and parsed in memory: the reader needs up to some 30 bytes for every
// byte of a document made of empty values, so each cap also bounds the memory of its parse. The
// time is that of the whole exchange.
inline constexpr HttpLimits VERSION_MANIFEST_LIMITS{2 * MIB, 300}; // version_manifest_v2: 367 kB
inline constexpr HttpLimits VERSION_JSON_LIMITS{1 * MIB, 300};     // 1.20.1: 60 kB; Forge's: 17 kB
inline constexpr HttpLimits RUNTIME_INDEX_LIMITS{1 * MIB, 300};    // the runtimes' all.json: 24 kB
inline constexpr HttpLimits FORGE_PROMOTIONS_LIMITS{1 * MIB, 300}; // promotions_slim.json: 5 kB
inline constexpr long long ASSET_INDEX_MAX_BYTES = 4 * MIB;        // index "5" of 1.20.1: 412 kB
inline constexpr long long RUNTIME_MANIFEST_MAX_BYTES = 2 * MIB;   // Java 17 for windows-x64: 149 kB
inline constexpr long long INSTALL_PROFILE_MAX_BYTES = 1 * MIB;    // Forge 1.20.1-47.4.10: 39 kB

} // namespace lorvane::platform
