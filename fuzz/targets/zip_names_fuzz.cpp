// Entry names of an archive that is unpacked (native libraries, installer data): the input's lines
// are the names of a zip made for each run. Unpacking writes only inside its destination, never
// through a link, and every entry the reader lists is one it can find by that name.

#include "fuzz_support.h"
#include "platform/zip.h"

#include <exception>
#include <system_error>

using namespace lorvane;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::string_view rest = fuzz::as_text(data, size);
    while (!rest.empty() && entries.size() < 64) {
        auto [line, after] = fuzz::cut(rest, '\n');
        entries.emplace_back(std::string(line), "x");
        rest = after;
    }
    const fs::path jail = fuzz::scratch_root() / "jail";
    fuzz::fresh_dir(jail);
    const fs::path archive = fuzz::scratch_root() / "names.zip";
    fuzz::write_zip(archive, entries);
    const fs::path dest = jail / "dest";

    std::unique_ptr<platform::ZipReader> zip;
    try {
        zip = std::make_unique<platform::ZipReader>(archive);
    } catch (const std::exception&) {
        return 0; // no entry could be added: libzip writes no archive
    }
    for (const std::string& name : zip->entry_names())
        FUZZ_CHECK(zip->contains(name), "a listed entry cannot be found by its name: " + name);

    size_t written = 0;
    bool finished = false;
    try {
        written = zip->extract_to(dest);
        finished = true;
    } catch (const std::exception&) {
        // A refused name stops the extraction before anything is written; a name that clashes with
        // a folder made for another stops it part way.
    }

    size_t files = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(jail, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        FUZZ_CHECK(!it->is_symlink(), "extraction made a link: " + path.string());
        FUZZ_CHECK(path == dest || fuzz::lexically_inside(path, dest),
                   "extraction wrote outside: " + path.string());
        if (it->is_regular_file())
            ++files;
    }
    FUZZ_CHECK(!ec, "cannot walk the extraction: " + ec.message());
    if (finished)
        FUZZ_CHECK(files <= written, "more files than entries extracted");
    return 0;
}
