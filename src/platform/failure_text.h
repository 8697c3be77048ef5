#pragma once
// The Korean descriptions of failures that a player reads in the status line and the error box:
// operating-system errors (files, folders, process start), HTTPS transfer failures and JSON reader
// errors. Each keeps what an admin needs to act on it (the path, the host, a status or code); an
// error this file does not know falls back to the system's own description.
//
// Usage: throw std::runtime_error(file_failure_text(FileAction::write, path, ec)) where a file
// operation failed; throw HttpError(kind, http_failure_text(kind, url, detail)) in the HTTPS client.

#include "platform/error_text.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace lorvane::platform
{

// What could not be done to a path. Chooses the sentence; the reason comes from the error code.
enum class FileAction
{
    read,          // reading or opening a file to read
    write,         // creating or writing a file
    create_folder, // creating a folder (and its parents)
    move,          // renaming a finished file into place
    copy,          // copying a file
    link,          // making a symbolic link
    remove,        // removing a file or folder
    start_program, // starting a program from its path
    other,         // a file operation of another kind
};

// One sentence: why `action` failed on `path`, e.g.
// "저장 공간이 부족해 파일을 쓸 수 없습니다: /home/me/.minecraft/libraries/x.jar".
std::string file_failure_text(FileAction action, const std::filesystem::path& path, std::error_code ec);

// The same for an action on two paths (a move or copy from `from` to `to`).
std::string file_failure_text(FileAction action, const std::filesystem::path& from,
                              const std::filesystem::path& to, std::error_code ec);

// The kinds of failed HTTPS transfers.
enum class HttpFailure
{
    name_not_found,         // the host name could not be resolved
    connection_refused,     // nothing accepted the connection, or the host is unreachable
    timed_out,              // no answer within the limit, or the transfer stalled
    certificate_untrusted,  // the certificate chain leads to no trusted authority
    certificate_wrong_name, // a valid certificate, but for another host name
    certificate_expired,    // the certificate has expired (or is not yet valid)
    tls_failed,             // the TLS handshake failed for another reason
    broken_off,             // the connection ended in the middle of the answer
    redirect_refused,       // a redirect that the client does not follow (too many, or not https)
    scheme_refused,         // a URL that is not https
    too_large,              // an answer larger than the client accepts
    time_limit,             // the whole exchange took longer than the request allows
    too_slow,               // the body came slower than the transfer's rate floor
    unsafe_client,          // libcurl refused an option that keeps the request safe: nothing was sent
    not_a_url,              // a text that is no URL at all: nothing was sent
    other,
};

// The host of `url`, followed by ":port" when the URL names a port other than 443.
std::string url_host_for_display(std::string_view url);

// One Korean sentence for a failed transfer to `url`, naming the host (and port unless 443); for
// not_a_url, which has no host, the text as it was given.
// `detail`, when given, follows in parentheses for support (kept short: a code, libcurl's summary).
// `limit_seconds`, when above 0, is the time without an answer after which a timed-out transfer
// was given up (for time_limit: the time the whole exchange may take; for too_slow: the window of
// its rate floor), and is named in its text.
std::string http_failure_text(HttpFailure kind, std::string_view url, std::string_view detail = {},
                              int limit_seconds = 0);

// A JSON reader's error (nlohmann's what()) in Korean with the line and column, or the byte, where
// reading stopped. Never quotes the input, which can hold a password or an access token.
std::string json_failure_text(std::string_view reader_description);

// A reason in someone else's words that is shown exactly as given (an account server's own
// message), never reworded, even one that reads like a text failure_reason translates.
class VerbatimReason : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The reason text of any failure where it is shown or printed: our own texts and a VerbatimReason
// as they are; a file system error, a JSON reader's error and a system error in Korean, as above.
// Never quotes input.
std::string failure_reason(const std::exception& failure);

// `word` followed by the particle that fits its last sound: Particle::object gives "을" after a
// closed syllable and "를" after an open one ("버전 목록을", "SHA-1 값을", "설치 파일을"). Words that
// end in Hangul or a digit are judged exactly; others get both forms ("을(를)").
enum class Particle
{
    object,  // 을/를
    subject, // 이/가
    topic,   // 은/는
};
std::string with_particle(std::string_view word, Particle particle);

} // namespace lorvane::platform
