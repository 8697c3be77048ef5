#include "platform/error_text.h"

#include "platform/text.h"

#include <cstring>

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
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

std::string errno_text(int err)
{
#ifdef _WIN32
    wchar_t buffer[512] = {};
    if (_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], err) != 0)
        return "error " + std::to_string(err);
    return without_end(wide_to_utf8(buffer));
#else
    return without_end(repair_utf8(std::error_code(err, std::generic_category()).message()));
#endif
}

#ifdef _WIN32
std::string windows_error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const std::string text =
        length > 0 && buffer ? without_end(wide_to_utf8(std::wstring_view(buffer, length))) : std::string();
    if (buffer)
        LocalFree(buffer);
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
    if (code.category() == std::system_category())
        return errno_text(code.value());
#endif
    return without_end(repair_utf8(code.message()));
}

} // namespace lorvane::platform
