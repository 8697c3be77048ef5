#pragma once
// Old-style natives jars (a library's "natives" for this OS): unpacked into a version's natives
// folder rather than put on the class path.

#include "gamekit/version.h"

#include <filesystem>
#include <vector>

namespace lorvane::gamekit
{

// Unpacks old-style natives jars (already in the libraries folder) into `dest`, leaving out the
// entries under each library's excluded prefixes.
void extract_natives(const std::vector<LibraryFile>& natives, const std::filesystem::path& libraries,
                     const std::filesystem::path& dest);

} // namespace lorvane::gamekit
