/*
 * Gives the fuzz targets their scratch files, zip archives, path checks and failure reports.
 * Helpers that cannot set up a file end in fail, which aborts, so a broken setup stops the run
 * instead of passing as a refused input. The scratch folder is made on first use and shared by the
 * whole process.
 */
#include "fuzz_support.h"

#include "platform/console.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <unistd.h>
#include <zip.h>

namespace lorvane::fuzz
{
namespace fs = std::filesystem;

void fail(const char* file, int line, const char* condition, const std::string& detail)
{
    std::fprintf(stderr, "\n%s:%d: broken promise: %s\n  %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::pair<std::string_view, std::string_view> cut(std::string_view input, char separator)
{
    const size_t at = input.find(separator);
    // The views point into the input, so its bytes must outlive them. "ab" with no separator and
    // "ab" followed by one both give "ab" and an empty rest.
    if (at == std::string_view::npos)
        return {input, {}};
    return {input.substr(0, at), input.substr(at + 1)};
}

namespace
{

struct ScratchRoot
{
    fs::path path;
    ScratchRoot()
    {
        path = fs::temp_directory_path() / ("lorvane-fuzz-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fresh_dir(path);
    }
    ~ScratchRoot()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

const fs::path& scratch_root()
{
    // Destroyed at normal exit only; abort skips it, so the files of a failing input stay on disk.
    static const ScratchRoot root;
    return root.path;
}

void fresh_dir(const fs::path& dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
}

const std::vector<platform::OsInfo>& every_os()
{
    using platform::CpuArch;
    using platform::OsFamily;
    static const std::vector<platform::OsInfo> all = {
        {OsFamily::windows, CpuArch::x64, "10.0"},   {OsFamily::windows, CpuArch::x86, "6.1"},
        {OsFamily::windows, CpuArch::arm64, "10.0"}, {OsFamily::macos, CpuArch::x64, "10.5.8"},
        {OsFamily::macos, CpuArch::arm64, "14.1"},   {OsFamily::linux, CpuArch::x64, "6.1.0-13-amd64"},
        {OsFamily::linux, CpuArch::arm64, "6.1.0"},  {OsFamily::linux, CpuArch::arm32, ""},
    };
    return all;
}

bool lexically_inside(const fs::path& path, const fs::path& dir)
{
    // Joining an empty name adds a trailing separator: "/a/b" becomes "/a/b/", so "/a/bc" does not
    // match. Normalising first turns "/a/b/../c" into "/a/c", which is outside.
    const std::string base = (dir / "").lexically_normal().string();
    const std::string text = path.lexically_normal().string();
    return text.size() > base.size() && text.compare(0, base.size(), base) == 0;
}

void write_plain(const fs::path& path, std::string_view data)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out)
        fail(__FILE__, __LINE__, "out", "cannot write " + path.string());
}

std::vector<std::string> write_zip(const fs::path& path,
                                   const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::error_code ec;
    // ZIP_EXCL makes zip_open fail on an existing file, so an old archive has to go first.
    fs::remove(path, ec);
    int error = 0;
    zip_t* archive =
        zip_open(platform::path_utf8(path).c_str(), ZIP_CREATE | ZIP_EXCL, &error); // UTF-8 everywhere
    if (!archive)
        fail(__FILE__, __LINE__, "archive", "cannot create " + path.string());
    std::vector<std::string> written;
    for (const auto& [name, content] : entries) {
        // The archive reads the buffer when it is closed; the entries outlive that.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source)
            fail(__FILE__, __LINE__, "source", zip_strerror(archive));
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            // The archive takes over the source only when the add succeeds; after a refusal it
            // must be freed here.
            zip_source_free(source);
            continue;
        }
        // A repeated name is listed once per accepted entry, though the archive keeps only the
        // last content.
        written.push_back(name);
    }
    // libzip writes no file for an archive without entries, so an empty result means there is
    // nothing at the path.
    if (zip_close(archive) != 0) {
        // The reason is copied before zip_discard frees the archive that owns the message.
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        fail(__FILE__, __LINE__, "zip_close", reason);
    }
    return written;
}

void note_refusal(const char* where, const std::exception& e)
{
    static const bool verbose = std::getenv("LORVANE_FUZZ_VERBOSE") != nullptr;
    if (verbose)
        std::fprintf(stderr, "%s refused: %s\n", where, e.what());
}

void silence_console()
{
    platform::set_console_sink([](const std::string&) {});
}

} // namespace lorvane::fuzz
