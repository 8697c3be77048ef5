/*
 * Reads zip archives through libzip and builds new ones from names and contents in memory. A
 * ZipReader keeps one read-only handle from construction to destruction, and its reads by name and
 * its extraction both end in read_index, which enforces the size cap on what is unpacked.
 * Extraction first plans all its targets and then writes them. zip_archive is independent of the
 * reader and goes through a temporary file, whose bytes it returns.
 */
#include "platform/zip.h"

#include "platform/files.h"
#include "platform/text.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

namespace lorvane::platform
{

// Owns the libzip handle. zip_discard closes it without writing anything back; the handle is still
// null when opening failed and the constructor threw.
struct ZipReader::State
{
    zip_t* archive = nullptr;
    std::filesystem::path path;
    unsigned long long max_entry_bytes = 0;
    ~State()
    {
        if (archive)
            zip_discard(archive);
    }
};

ZipReader::ZipReader(const std::filesystem::path& archive, unsigned long long max_entry_bytes)
    : state_(std::make_unique<State>())
{
    state_->path = archive;
    state_->max_entry_bytes = max_entry_bytes;
    int error = 0;
    state_->archive = zip_open(platform::path_utf8(archive).c_str(), ZIP_RDONLY, &error);
    if (!state_->archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        // Copied into a string before zip_error_fini, which releases the text that `ze` owns.
        const std::string reason = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error("압축 파일을 열 수 없습니다: " + path_utf8(archive) + " (" + reason + ")");
    }
}

// Defined here, where State is complete, so that destroying `state_` can run its destructor.
ZipReader::~ZipReader() = default;

std::vector<std::string> ZipReader::entry_names() const
{
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(state_->archive, static_cast<zip_uint64_t>(i), 0);
        // Entries for which libzip gives no name are left out, so a position in the result need
        // not be the entry's index in the archive.
        if (name)
            names.emplace_back(name);
    }
    return names;
}

bool ZipReader::contains(const std::string& name) const
{
    // With no flags the whole stored path must match, including case: "a.txt" does not find
    // "dir/a.txt".
    return zip_name_locate(state_->archive, name.c_str(), 0) >= 0;
}

std::string ZipReader::read(const std::string& name) const
{
    return read(name, state_->max_entry_bytes);
}

std::string ZipReader::read(const std::string& name, unsigned long long max_bytes) const
{
    const zip_int64_t index = zip_name_locate(state_->archive, name.c_str(), 0);
    if (index < 0)
        throw std::runtime_error("압축 파일 " + path_utf8(state_->path) + " 안에 " + name +
                                 " 항목이 없습니다.");
    // A caller can lower the reader's cap but not raise it: with a cap of 1000, asking for 5000
    // gives 1000 and asking for 200 gives 200.
    return read_index(static_cast<unsigned long long>(index), name,
                      std::min(max_bytes, state_->max_entry_bytes));
}

// Takes an index, not a name, so that extract_to reads the very entry it planned even when two
// share a name; `name` serves only the error messages.
std::string ZipReader::read_index(unsigned long long index, const std::string& name,
                                  unsigned long long max_bytes) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(state_->archive, index, 0, &st) != 0)
        throw std::runtime_error("압축 파일을 읽을 수 없습니다: " + path_utf8(state_->path) + " (" +
                                 zip_strerror(state_->archive) + ")");
    const std::string too_large = "압축 파일 " + path_utf8(state_->path) + " 안의 " + name +
                                  " 항목이 허용된 크기(" + std::to_string(max_bytes) +
                                  "바이트)보다 커서 풀지 않았습니다.";
    // Refuses early by the size the archive declares, if it declares one. That figure may be
    // untrue, so the loop below counts the real bytes as well.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_bytes)
        throw std::runtime_error(too_large);
    zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
    if (!file)
        throw std::runtime_error("압축 파일 " + path_utf8(state_->path) + " 안의 " + name +
                                 " 항목을 읽을 수 없습니다 (" + zip_strerror(state_->archive) + ")");
    std::string data;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw std::runtime_error("압축 파일 " + path_utf8(state_->path) + " 안의 " + name +
                                     " 항목을 읽을 수 없습니다 (" + reason + ")");
        }
        if (n == 0)
            break;
        // `data` never exceeds `max_bytes`, so the subtraction cannot wrap, whereas adding `n` to
        // the size could overflow under a huge cap. With a cap of 100000, a first chunk of 65536
        // leaves 34464: a next chunk of exactly that size is accepted, one byte more throws.
        if (static_cast<unsigned long long>(n) > max_bytes - data.size()) {
            zip_fclose(file);
            throw std::runtime_error(too_large);
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    zip_fclose(file);
    return data;
}

// Returns the number of files written. An empty `wanted` selects every file entry.
size_t ZipReader::extract_to(const std::filesystem::path& dest,
                             const std::function<bool(const std::string& name)>& wanted) const
{
    // Check every name first, so that a bad entry stops the extraction before anything is written.
    struct Planned
    {
        zip_uint64_t index;
        std::string name;
        std::filesystem::path target;
    };
    std::vector<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(state_->archive, static_cast<zip_uint64_t>(i), 0);
        if (!raw)
            continue;
        const std::string name(raw);
        if (name.ends_with('/'))
            continue; // directories come with their files
        // Asked before safe_join, so an entry the caller does not want cannot stop the extraction
        // by its name.
        if (wanted && !wanted(name))
            continue;
        std::filesystem::path target;
        try {
            target = safe_join(dest, name);
        } catch (const std::exception& e) {
            throw std::runtime_error("압축 파일 " + path_utf8(state_->path) + "의 항목을 풀 수 없습니다. " +
                                     e.what());
        }
        plan.push_back({static_cast<zip_uint64_t>(i), name, std::move(target)});
    }
    // Holds one entry's content in memory at a time. Sizes and data are checked only here, so when
    // an entry fails, the files written before it stay in place.
    for (const auto& entry : plan)
        write_file_atomic(entry.target, read_index(entry.index, entry.name, state_->max_entry_bytes));
    return plan.size();
}

std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    const std::filesystem::path path =
        temp_path_beside(std::filesystem::temp_directory_path() / "lorvane-archive.zip");
    int error = 0;
    zip_t* archive = zip_open(path_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("압축 파일을 만들 수 없습니다: " + path_utf8(path));
    for (const auto& [name, content] : entries) {
        // The final 0 leaves the buffer with the caller: libzip keeps only a pointer and reads it
        // in zip_close, so `entries` must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // A repeated name replaces the earlier entry, so the last content wins. The archive takes
        // over `source` only when adding succeeds; on failure it must be freed here.
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("압축 파일에 " + name + " 항목을 넣을 수 없습니다.");
        }
    }
    // The archive is actually written at this point. A failed zip_close leaves the handle open,
    // hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("압축 파일을 쓸 수 없습니다: " + path_utf8(path));
    }
    std::string data = read_file(path);
    remove_quietly(path);
    return data;
}

} // namespace lorvane::platform
