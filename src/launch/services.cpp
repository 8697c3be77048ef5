/*
 * Provides the launcher's network services from its build settings: the launch stages, the notice
 * text and the self-update. An update takes two calls: prepare_update yields a staged installer,
 * which start_update checks again and runs. Failures while gathering the update settings or
 * starting the installer become console lines and an empty or false result, so they don't stop the
 * launcher.
 */
#include "launch/services.h"

#include "content/file_server.h"
#include "content/notice.h"
#include "content/release.h"
#include "launch/launch_stages.h"
#include "launch/launcher_dirs.h"
#include "lorvane/build_config.h"
#include "lorvane/version.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/failure_text.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/text.h"

#include <exception>

#include <utility>

namespace lorvane::launch
{
namespace
{

class BuildConfigServices final : public NetworkServices
{
public:
    // Registered on construction, so the extra certificates are set before any request made
    // through this object.
    BuildConfigServices() { platform::set_extra_ca_pem(std::string(build_config::EXTRA_CA_PEM)); }

    std::vector<LaunchStage> stages(const GameDirs& dirs) override { return default_launch_stages(dirs); }

    std::string notice_text() override
    {
        return content::fetch_notice_text(content::file_server_url(content::NOTICE_PATH));
    }

    void use_console(platform::ConsoleSink sink) override { platform::set_console_sink(std::move(sink)); }

    std::optional<content::StagedUpdate> prepare_update() override
    {
        content::UpdateSettings settings;
        // Covers only the gathering of settings, such as launcher_user_dir throwing when its
        // folder can't be worked out. Anything content::prepare_update throws below passes to the
        // caller.
        try {
            settings.public_key = platform::base64_decode(build_config::UPDATE_PUBLIC_KEY);
            settings.document_url = content::file_server_url(content::RELEASE_PATH);
            settings.installed_version = build_config::LAUNCHER_VERSION;
            settings.platform = content::update_platform();
#ifdef _WIN32
            // The installer puts the launcher where this player can write (see cmake/Packaging.cmake):
            // it runs without an administrator's consent, so it can be run for them.
            settings.staging_dir = launcher_user_dir() / "updates";
#endif
        } catch (const std::exception& e) {
            platform::console_line(content::UPDATE_REFUSED_PREFIX + platform::failure_reason(e));
            return std::nullopt;
        }
        return content::prepare_update(settings);
    }

    bool start_update(const content::StagedUpdate& update) override
    {
        try {
            // The file may have changed on disk since it was staged. Throwing here lets a refusal
            // share the catch below with a failed start: one console line, then false.
            if (!content::staged_update_intact(update))
                throw content::UpdateRefused(
                    "내려받은 업데이트 " +
                    platform::with_particle(update.version, platform::Particle::subject) +
                    " 확인한 파일과 다릅니다.");
            // NSIS's silent mode: no page, no question; the install folder is the one already in use.
            platform::start_detached_process({platform::path_utf8(update.installer), "/S"});
            // Reached only once the process has started; true says nothing about whether the
            // installation succeeds.
            platform::console_line("업데이트 " + update.version + " 설치를 시작합니다.");
            return true;
        } catch (const std::exception& e) {
            platform::console_line(content::UPDATE_REFUSED_PREFIX + platform::failure_reason(e));
            return false;
        }
    }
};

} // namespace

NetworkServices& build_config_services()
{
    // Built on the first call, exactly once even with several threads, and kept until exit, so
    // callers may hold on to the reference.
    static BuildConfigServices services;
    return services;
}

} // namespace lorvane::launch
