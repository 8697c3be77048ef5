/*
 * Unpacks each jar in turn into one shared folder, filtering entries by name.
 */
#include "gamekit/natives.h"

#include "platform/files.h"
#include "platform/zip.h"

#include <algorithm>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

void extract_natives(const std::vector<LibraryFile>& natives, const fs::path& libraries, const fs::path& dest)
{
    for (const auto& lib : natives) {
        const fs::path jar = platform::safe_join(libraries, lib.path);
        platform::ZipReader zip(jar);
        zip.extract_to(dest, [&lib](const std::string& name) {
            // True means extract. With the prefix "META-INF/", the entry "META-INF/MANIFEST.MF" is
            // left out; an empty list lets every entry through.
            return std::none_of(lib.extract_exclude.begin(), lib.extract_exclude.end(),
                                [&name](const std::string& prefix) { return name.starts_with(prefix); });
        });
    }
}

} // namespace lorvane::gamekit
