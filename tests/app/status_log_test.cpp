// The status log of LORVANE_STATUS_LOG: every text the status line shows, appended to the file it
// names, which is never written through a link (a link planted there would turn the appends into
// another file of the player's).

#include "app/dialogs.h"
#include "app/qt_translations.h"
#include "app/status_log.h"

#include "platform/files.h"
#include "support/qt/window_fakes.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

TEST(StatusLog, AppendsEveryShownTextToAFileOfItsOwn)
{
    test::WindowUnderTest w;
    test::TempDir dir("status-log");
    const fs::path log = dir / "status.log";
    app::log_statuses(*w.window, log);
    w.window->update_status("최신 버전 정보 확인 중...");
    w.window->update_status("반갑습니다, Steve님!");
    // Gives anything update_status left in this thread's event queue its turn before the file is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(platform::read_file(log), "최신 버전 정보 확인 중...\n반갑습니다, Steve님!\n");
    // The struct keyword has to stay: sys/stat.h also declares a function named stat, which hides
    // the plain type name.
    struct stat st
    {
    };
    // lstat looks at the path itself, so a link in the log's place would show its own mode, not
    // that of its target.
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the player reads what the status line showed";
}

TEST(StatusLog, NeverWritesThroughALink)
{
    test::TempDir dir("status-log");
    const fs::path victim = dir / "victim.txt";
    platform::write_file_atomic(victim, "kept\n");
    struct Case
    {
        const char* what;
        fs::path target;
    };
    // An existing target would show an append by its changed text; a missing one would show it by
    // being created.
    const std::vector<Case> cases = {
        {"a link to another file", victim},
        {"a link leading nowhere", dir / "nowhere.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WindowUnderTest w;
        // The distance from the first element is the index, giving status-0.log and status-1.log.
        // This holds only while c is a reference into the vector, and the names must differ
        // because create_symlink throws on a path that exists.
        const fs::path log = dir / ("status-" + std::to_string(&c - cases.data()) + ".log");
        fs::create_symlink(c.target, log);
        app::log_statuses(*w.window, log);
        w.window->update_status("반갑습니다, Steve님!");
        QCoreApplication::processEvents();
        EXPECT_TRUE(fs::is_symlink(log));
    }
    EXPECT_EQ(platform::read_file(victim), "kept\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
}

// LORVANE_DIALOG_LOG: each box as it opens, its title and the buttons the player reads.
TEST(StatusLog, MessageBoxesAreLoggedWithTheirButtonsAsTheyOpen)
{
    // Needed for the expected button text: without the translation the OK button would not read
    // 확인.
    ASSERT_FALSE(app::install_qt_translations().isEmpty());
    test::TempDir dir("dialog-log");
    const fs::path log = dir / "dialogs.log";
    app::log_message_boxes(*QCoreApplication::instance(), log);
    QWidget parent;
    parent.show();
    app::MessageBoxDialogs dialogs;
    for (const bool error : {false, true}) {
        if (error)
            dialogs.error(&parent, QStringLiteral("구동 프로세스 에러"), QStringLiteral("실패"), {});
        else
            dialogs.warning(&parent, QStringLiteral("입력 오류"), QStringLiteral("이메일"), {});
        // The box is found while still open, so warning and error must return without waiting for
        // the answer.
        auto* box = parent.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }));
        box->button(QMessageBox::Ok)->click();
        // The closed box must be gone before the next round, or findChild could return it instead
        // of the new one.
        ASSERT_TRUE(QTest::qWaitFor([&parent] { return parent.findChild<QMessageBox*>() == nullptr; }));
    }
    EXPECT_EQ(platform::read_file(log), "입력 오류 | 확인\n구동 프로세스 에러 | 확인\n");
}

} // namespace
