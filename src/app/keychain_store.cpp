#include "app/keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <string_view>
#include <type_traits>
#include <utility>

namespace lorvane::app
{
namespace
{

struct JobResult
{
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Waits, within the time limit, for a job that an earlier call gave up on. Until it has ended no new
// job starts: a write that the store finishes late must not land after a later call's remove.
void wait_for_unfinished(QPointer<QKeychain::Job>& unfinished, int timeout_ms, std::string_view what)
{
    if (!unfinished)
        return;
    QEventLoop loop;
    QObject::connect(unfinished.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (unfinished)
        throw settings::CredentialStoreError(std::string(what) +
                                             ": 저장소가 이전 요청을 아직 끝내지 않았습니다");
}

// Runs `job` to its end or until the time limit. A job that has not finished by then is left to delete
// itself when it does finish: destroying it while the store still works on it is not safe.
template <class Job>
JobResult run_job(Job* job, int timeout_ms, std::string_view what, QPointer<QKeychain::Job>& unfinished)
{
    try {
        wait_for_unfinished(unfinished, timeout_ms, what);
    } catch (...) {
        delete job; // never started
        throw;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        job->setAutoDelete(true);
        unfinished = job;
        throw settings::CredentialStoreError(std::string(what) + ": 저장소가 " +
                                             std::to_string(timeout_ms / 1000) +
                                             "초 안에 응답하지 않았습니다");
    }
    JobResult result{job->error(), QString()};
    if (result.error != QKeychain::NoError && result.error != QKeychain::EntryNotFound) {
        const std::string reason = job->errorString().toStdString();
        job->deleteLater();
        throw settings::CredentialStoreError(std::string(what) + ": " + reason);
    }
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
        if (result.error == QKeychain::NoError)
            result.text = job->textData();
    }
    job->deleteLater();
    return result;
}

// Credential Manager names a generic credential by the key alone (QtKeychain leaves the service out
// there), so on Windows the key carries the service too: a bare "remembered-password" could be
// another program's entry, and in the Control Panel's list it would not say whose it is.
QString store_key([[maybe_unused]] const QString& service, const QString& key)
{
#ifdef Q_OS_WIN
    return service + QLatin1Char('/') + key;
#else
    return key;
#endif
}

} // namespace

KeychainStore::KeychainStore(QString service, QString key, int timeout_ms)
    : service_(std::move(service)), key_(store_key(service_, key)), timeout_ms_(timeout_ms)
{}

std::optional<std::string> KeychainStore::read()
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key_);
    const JobResult result = run_job(job, timeout_ms_, "읽기", unfinished_);
    if (result.error == QKeychain::EntryNotFound)
        return std::nullopt;
    return result.text.toStdString();
}

void KeychainStore::write(const std::string& secret)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key_);
    job->setTextData(QString::fromStdString(secret));
    const JobResult result = run_job(job, timeout_ms_, "저장", unfinished_);
    if (result.error == QKeychain::EntryNotFound)
        throw settings::CredentialStoreError("저장: 저장소가 항목을 받아들이지 않았습니다");
}

void KeychainStore::remove()
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key_);
    run_job(job, timeout_ms_, "삭제", unfinished_); // an entry that does not exist is no error
}

} // namespace lorvane::app
