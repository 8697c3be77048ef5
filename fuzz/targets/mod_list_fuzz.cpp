// The mod list as the file server sends it: the first line of the input is the answer's
// Content-Type, the rest its body. The body is decoded by its character set, split into entries,
// and each entry's file name decoded and judged as the mod synchronisation does.

#include "content/mod_sync.h"
#include "fuzz_support.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <filesystem>
#include <stdexcept>

using namespace lorvane;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [content_type, body] = fuzz::cut(fuzz::as_text(data, size), '\n');

    std::string text;
    try {
        text = platform::decode_text(body, content_type);
    } catch (const std::runtime_error&) {
        return 0; // a character set that cannot be decoded here
    }
    FUZZ_CHECK(platform::is_valid_utf8(text), "decode_text gave bytes that are not UTF-8");

    const fs::path mods = fs::path("game") / "mods";
    for (const std::string& entry : content::parse_mod_list(text)) {
        FUZZ_CHECK(!entry.empty(), "an empty mod list entry");
        FUZZ_CHECK(platform::trim_white_space(entry) == entry,
                   "an entry with white space at an end: " + entry);

        const std::string name = content::mod_file_name(entry);
        FUZZ_CHECK(platform::is_valid_utf8(name), "a decoded file name that is not UTF-8");
        if (!content::is_plain_file_name(name))
            continue;
        // A name that passed must stay one file directly in the mods folder.
        const fs::path file = platform::utf8_path(name);
        const fs::path target = mods / file;
        FUZZ_CHECK(target.parent_path() == mods, "file name leaves the mods folder: " + name);
        FUZZ_CHECK(target.filename() == file, "file name is not one path element: " + name);
        FUZZ_CHECK(platform::path_utf8(file) == name,
                   "file name does not survive a path round trip: " + name);
        FUZZ_CHECK(!platform::is_temp_name(file), "file name could be a download in progress: " + name);
    }
    return 0;
}
