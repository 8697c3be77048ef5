/*
 * Fetches notices from a loopback server and compares the returned text with what the news label
 * should show. The fixture's handler answers from three fields that a test sets before each fetch,
 * so one route serves every case. Three outcomes are told apart: a decoded and trimmed notice, a
 * fixed short text for a status other than 200, and a two-line error when no answer arrives.
 */
#include "content/notice.h"

#include "content_fixture.h"

using namespace lorvane;

namespace
{

const std::string ERROR_PREFIX = "공지사항을 동기화할 수 없습니다.\n오류내용: ";

class NoticeTest : public test::ContentFixture
{
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        auto& s = server.server();
        // The lambda reads the fields when a request comes in, not when it is registered, so a
        // changed answer needs no new route.
        s.Get("/notice", [this](const httplib::Request&, httplib::Response& res) {
            res.status = answer_status;
            res.set_content(answer_body, answer_type);
        });
        s.Get("/stall",
              [this](const httplib::Request&, httplib::Response& res) { server.stall_after_headers(res); });
        server.start();
    }

    int answer_status = 200;
    std::string answer_body;
    std::string answer_type = "text/plain";
};

TEST_F(NoticeTest, AnswerBecomesTheLabelText)
{
    struct Case
    {
        int status;
        std::string body;
        std::string type;
        std::string text;
    };
    // Trimming touches only the ends: the blank line between the two lines of the first case
    // stays, and a body of nothing but white space ends up as an empty text, not as an error.
    const std::vector<Case> cases = {
        {200, "\n\n  첫 소식\n\n둘째 줄 \t\r\n  ", "text/plain; charset=utf-8", "첫 소식\n\n둘째 줄"},
        {200, "", "text/plain", ""},
        {200, " \n\t\xE3\x80\x80\n", "text/plain", ""},
        // EUC-KR, with and without a declaration: "한글 공지"
        {200, "\xC7\xD1\xB1\xDB \xB0\xF8\xC1\xF6\n", "text/plain; charset=EUC-KR", "한글 공지"},
        {200, "\xC7\xD1\xB1\xDB \xB0\xF8\xC1\xF6\n", "text/plain", "한글 공지"},
        {404, "점검 중입니다", "text/plain", "공지사항 로드 실패"},
        {500, "", "text/plain", "공지사항 로드 실패"},
    };
    for (const auto& c : cases) {
        answer_status = c.status;
        answer_body = c.body;
        answer_type = c.type;
        server.clear_requests();
        EXPECT_EQ(content::fetch_notice_text(server.url("/notice")), c.text) << "status " << c.status;
        // The list was cleared before the fetch, so this also proves that a failing status is not
        // asked for a second time.
        EXPECT_EQ(request_paths(), std::vector<std::string>{"/notice"});
    }
    EXPECT_TRUE(console.empty());
    // A redirect that is not followed counts as a status other than 200.
    for (const std::string path : {"/to-http/notice", "/loop/notice"})
        EXPECT_EQ(content::fetch_notice_text(server.url(path)), "공지사항 로드 실패") << path;
}

TEST_F(NoticeTest, SilentServerGivesTheTwoLineErrorAfterFiveSeconds)
{
    const std::string text = content::fetch_notice_text(server.url("/stall"));
    ASSERT_TRUE(text.starts_with(ERROR_PREFIX)) << text;
    // The prefix alone is not enough: a reason must follow it.
    EXPECT_GT(text.size(), ERROR_PREFIX.size());
    EXPECT_NE(text.find(" 서버에서 5초 동안 응답이 없어 연결을 끊었습니다."), std::string::npos) << text;
    EXPECT_TRUE(test::reads_as_korean(text));
}

TEST_F(NoticeTest, FailuresBeforeAnAnswerGiveTheTwoLineError)
{
    // A closed port: nothing listens on port 1 of loopback.
    const std::string refused = content::fetch_notice_text("https://127.0.0.1:1/notice", 2);
    EXPECT_TRUE(refused.starts_with(ERROR_PREFIX + "127.0.0.1:1 서버에 연결할 수 없습니다.")) << refused;
    EXPECT_TRUE(test::reads_as_korean(refused));

    // A character set off the list is read as undeclared.
    answer_type = "text/plain; charset=x-unknown";
    answer_body = "\xC7\xD1\xB1\xDB";
    EXPECT_EQ(content::fetch_notice_text(server.url("/notice")), "\xED\x95\x9C\xEA\xB8\x80");
    EXPECT_TRUE(console.empty());
}

} // namespace
