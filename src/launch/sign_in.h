#pragma once

#include "launch/launch_values.h"
#include "platform/http.h"
#include "platform/status.h"

#include <string>

namespace lorvane::launch
{

// Appended to the account server's origin.
inline constexpr const char* AUTHENTICATE_PATH = "/index.php/api/yggdrasil/authserver/authenticate";
// Seconds without progress (connecting, or waiting for the answer) before the request is given up, so
// that a silent server cannot hold a launch for ever.
inline constexpr int SIGN_IN_TIME_LIMIT = 20;
// An answer is a token and a profile: a few kilobytes. The whole exchange is bounded too, so that a
// server trickling its answer cannot hold a launch either.
inline constexpr platform::HttpLimits SIGN_IN_LIMITS{64 * 1024, 60};

inline constexpr const char* SIGN_IN_STATUS = "인증서버와 통신중...";
inline constexpr const char* SIGN_IN_REJECTED =
    "보안 서버 인증에 실패했습니다. 계정 정보를 다시 확인해 주세요.";
inline constexpr const char* SIGN_IN_MALFORMED = "인증 서버의 응답 형식이 올바르지 않습니다.";
// Followed by the JSON reader's description (with the position where reading stopped).
inline constexpr const char* SIGN_IN_UNREADABLE = "인증 서버의 응답을 읽을 수 없습니다. ";

struct SignInResult
{
    std::string access_token;
    std::string uuid;
    std::string profile_name;
};

std::string authenticate_url(const std::string& account_server_origin);

// The request body: {"username":..,"password":..,"agent":{"name":"Minecraft","version":1}}, in
// this order, compact UTF-8.
std::string authenticate_payload(const std::string& username, const std::string& password);

// Reads an answer of the authenticate endpoint. Throws with the reason text when the sign-in
// failed: the JSON reader's description, the server's "errorMessage", the fixed rejection text, or
// the quoted name of the first missing profile member.
SignInResult read_authenticate_answer(long status, const std::string& body);

// Sets the status text, sends the request and reads its answer. The password goes into the request
// body and nowhere else.
SignInResult authenticate(const std::string& url, const std::string& username, const std::string& password,
                          platform::StatusSink& status, int stall_seconds = SIGN_IN_TIME_LIMIT,
                          const platform::HttpLimits& limits = SIGN_IN_LIMITS);

// The sign-in stage of a launch: takes `username` and `password` from `values` and fills in the
// access token and the profile.
void sign_in(LaunchValues& values, LaunchHost& host, const std::string& account_server_origin);

} // namespace lorvane::launch
