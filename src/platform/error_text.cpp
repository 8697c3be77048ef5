#include "platform/error_text.h"

#include "platform/text.h"

#include <cstring>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#endif

namespace lorvane::platform
{

namespace
{

#ifdef _WIN32
std::string from_wide(const wchar_t* text, size_t size)
{
    if (size == 0)
        return {};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), bytes, nullptr, nullptr);
    return out;
}
#endif

} // namespace

std::string errno_text(int err)
{
#ifdef _WIN32
    wchar_t buffer[512] = {};
    if (_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], err) != 0)
        return "error " + std::to_string(err);
    return from_wide(buffer, std::wcslen(buffer));
#else
    return repair_utf8(std::error_code(err, std::generic_category()).message());
#endif
}

#ifdef _WIN32
std::string windows_error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer ? from_wide(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "Windows error " + std::to_string(code) : text;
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
    if (code.category() == std::system_category())
        return errno_text(code.value());
#endif
    return repair_utf8(code.message());
}

std::string exception_text(const std::exception& error)
{
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string text = error_text(fs_error->code());
        if (!fs_error->path1().empty())
            text += ": " + path_utf8(fs_error->path1());
        if (!fs_error->path2().empty())
            text += ", " + path_utf8(fs_error->path2());
        return text;
    }
    return repair_utf8(error.what());
}

} // namespace lorvane::platform
