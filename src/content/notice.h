#pragma once

#include "content/file_server.h"

#include <string>

namespace lorvane::content
{

inline constexpr const char* NOTICE_STATUS_FAILED = "공지사항 로드 실패";
inline constexpr const char* NOTICE_ERROR_PREFIX =
    "공지사항을 동기화할 수 없습니다.\n오류내용: "; // then the reason

// The notice label's text from one GET of `url`: the trimmed body for status 200, the status
// failure text for any other status, the two-line error text when the request or the body fails.
// Never throws.
std::string fetch_notice_text(const std::string& url, int stall_seconds = NOTICE_TIME_LIMIT);

} // namespace lorvane::content
