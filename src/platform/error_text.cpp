/*
 * Sorts operating-system errors into the kinds of OsFailure and turns them into UTF-8
 * descriptions. The category of an error code is looked at before its value, because one number
 * means different things as an errno value and as a Windows code. Kinds then come from a search of
 * constant tables, and descriptions from the system's own texts, which pass through without_end.
 * The tables are only read, so the functions share no changing state.
 */
#include "platform/error_text.h"

#include "platform/text.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace lorvane::platform
{

namespace
{

// A description as the system ends it, without its closing full stop or line break: the texts are
// put into sentences of ours.
std::string without_end(std::string text)
{
    // Strips from the back one character at a time, so a mixed ending goes whole: "Access is
    // denied.\r\n" loses the line break, then the full stop. Full stops inside the text stay. The
    // empty test comes first because back() on an empty string is undefined.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// The kind of each errno value the launcher tells apart; a value not listed is `other`. Every one
// but EDQUOT is one that C++ defines on every system.
struct ErrnoKind
{
    int value;
    OsFailure kind;
};

const ErrnoKind ERRNO_KINDS[] = {
    {ENOSPC, OsFailure::no_space},
#ifdef EDQUOT // not everywhere: a quota
    {EDQUOT, OsFailure::no_space},
#endif
    {EFBIG, OsFailure::no_space}, // the largest file the system or the process's limit allows
    {EACCES, OsFailure::access_denied},   {EPERM, OsFailure::access_denied},
    {EROFS, OsFailure::read_only},        {ENOENT, OsFailure::not_found},
    {ENOTDIR, OsFailure::not_a_folder},   {ENAMETOOLONG, OsFailure::path_too_long},
    {ETXTBSY, OsFailure::in_use},         {EBUSY, OsFailure::in_use},
    {ENOEXEC, OsFailure::not_executable}, {EEXIST, OsFailure::already_exists},
};

#ifdef _WIN32
// The Windows error codes (GetLastError) the launcher tells apart, by kind; a code not listed is
// `other`.
struct WindowsKind
{
    OsFailure kind;
    std::initializer_list<unsigned long> codes;
};

const WindowsKind WINDOWS_KINDS[] = {
    {OsFailure::no_space, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_FILE_TOO_LARGE}},
    {OsFailure::access_denied, {ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD}},
    {OsFailure::read_only, {ERROR_WRITE_PROTECT}},
    {OsFailure::not_found,
     {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH}},
    {OsFailure::path_too_long, {ERROR_FILENAME_EXCED_RANGE}},
    {OsFailure::in_use, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE}},
    {OsFailure::not_executable, {ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH}},
    {OsFailure::not_a_folder, {ERROR_DIRECTORY}},
    {OsFailure::already_exists, {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS}},
};

OsFailure windows_kind(unsigned long code)
{
    for (const WindowsKind& entry : WINDOWS_KINDS)
        if (std::find(entry.codes.begin(), entry.codes.end(), code) != entry.codes.end())
            return entry.kind;
    return OsFailure::other;
}
#endif

// The kind of an error of any other category (an iostream error, say), by its portable condition.
const std::pair<std::errc, OsFailure> CONDITION_KINDS[] = {
    {std::errc::no_space_on_device, OsFailure::no_space},
    {std::errc::file_too_large, OsFailure::no_space},
    {std::errc::permission_denied, OsFailure::access_denied},
    {std::errc::operation_not_permitted, OsFailure::access_denied},
    {std::errc::read_only_file_system, OsFailure::read_only},
    {std::errc::no_such_file_or_directory, OsFailure::not_found},
    {std::errc::filename_too_long, OsFailure::path_too_long},
    {std::errc::not_a_directory, OsFailure::not_a_folder},
    {std::errc::file_exists, OsFailure::already_exists},
};

OsFailure errno_kind(int value)
{
    for (const ErrnoKind& entry : ERRNO_KINDS)
        if (entry.value == value)
            return entry.kind;
    return OsFailure::other;
}

} // namespace

OsFailure classify_os_error(std::error_code ec)
{
    if (!ec)
        return OsFailure::other;
#ifdef _WIN32
    // Has to come before the errno branch, which accepts the system category too. On Windows that
    // category holds GetLastError values: 5 is ERROR_ACCESS_DENIED there, but EIO as an errno
    // value, which the errno table does not list.
    if (ec.category() == std::system_category())
        return windows_kind(static_cast<unsigned long>(ec.value()));
#endif
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errno_kind(ec.value());
    // The comparison asks the categories whether the code is equivalent to the condition, so it
    // also works for categories with numbers of their own. Comparing bare values here would mix up
    // unrelated errors.
    for (const auto& [condition, kind] : CONDITION_KINDS)
        if (ec == condition)
            return kind;
    return OsFailure::other;
}

std::error_code errno_code(int err)
{
    return {err, std::generic_category()};
}

#ifdef _WIN32
std::error_code windows_error_code(unsigned long code)
{
    // A code above INT_MAX turns negative here; the casts back to unsigned long in
    // classify_os_error and error_text restore the same 32 bits.
    return {static_cast<int>(code), std::system_category()};
}
#endif

std::string errno_text(int err)
{
#ifdef _WIN32
    wchar_t buffer[512] = {};
    // A result other than 0 means that no text was written, so the bare number stands in for it.
    if (_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], err) != 0)
        return "error " + std::to_string(err);
    return without_end(wide_to_utf8(buffer));
#else
    // message() can hold bytes in the locale's encoding, so they are repaired before the text is
    // trimmed and joined to UTF-8 sentences.
    return without_end(repair_utf8(std::error_code(err, std::generic_category()).message()));
#endif
}

#ifdef _WIN32
std::string windows_error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the fifth
    // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such
    // as %1 as they are; without it the call would look for arguments that are not passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The UTF-8 copy is finished before the system's buffer is released with LocalFree, the
    // counterpart of the allocation above.
    const std::string text =
        length > 0 && buffer ? without_end(wide_to_utf8(std::wstring_view(buffer, length))) : std::string();
    if (buffer)
        LocalFree(buffer);
    // Covers a code without a system text as well as a text that trimming left empty, so the
    // result is never empty.
    return text.empty() ? "Windows 오류 코드 " + std::to_string(code) : text;
}
#endif

std::string error_text(const std::error_code& code)
{
    if (!code)
        return "no error";
    if (code.category() == std::generic_category())
        return errno_text(code.value());
#ifdef _WIN32
    if (code.category() == std::system_category())
        return windows_error_text(static_cast<unsigned long>(code.value()));
#else
    // Outside Windows the system category carries errno values, so both categories give the same
    // description for the same number.
    if (code.category() == std::system_category())
        return errno_text(code.value());
#endif
    return without_end(repair_utf8(code.message()));
}

} // namespace lorvane::platform
