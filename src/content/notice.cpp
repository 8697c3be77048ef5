/*
 * Turns one request for the notice into text for display. Failures come back as text too, so a
 * caller needs no error handling but sees no difference in type between a notice and an error.
 */
#include "content/notice.h"

#include "platform/failure_text.h"
#include "platform/text.h"

#include <exception>

namespace lorvane::content
{

std::string fetch_notice_text(const std::string& url, int stall_seconds)
{
    try {
        const TextAnswer answer = fetch_text(url, stall_seconds, NOTICE_LIMITS);
        if (answer.status != 200)
            return NOTICE_STATUS_FAILED;
        return platform::trim_white_space(answer.text);
    } catch (const std::exception& e) {
        return std::string(NOTICE_ERROR_PREFIX) + platform::failure_reason(e);
    } catch (...) {
        return std::string(NOTICE_ERROR_PREFIX) + "알 수 없는 오류";
    }
}

} // namespace lorvane::content
