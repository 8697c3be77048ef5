#include "demo_rig.h"

#include "content/notice.h"
#include "launch/launch_stages.h"
#include "mirror/mirror.h"
#include "platform/http.h"
#include "standin/data_layout.h"

#include <QLineEdit>
#include <QTest>

namespace lorvane::test
{
namespace fs = std::filesystem;

DemoRig::DemoRig(const DemoRigOptions& rig_options)
{
    data = dir / "standin";
    standin::GenerateOptions options;
    options.password_iterations = 1000; // the demo's accounts, hashed with fewer rounds to save time
    standin::generate(data, options);
    standin::ServeOptions ephemeral; // every port chosen by the system
    ephemeral.files_port = ephemeral.accounts_port = ephemeral.upstream_port = 0;
    servers = std::make_unique<standin::Standin>(data, ephemeral);
    servers->start();
    platform::set_extra_ca_bundle(rig_options.trust_servers ? servers->ca_bundle().string() : std::string());
    demo = standin::demo_accounts().front();

    const launch::GameDirs dirs{dir / "home" / ".minecraft_custom",
                                dir / "home" / ".minecraft_custom" / "launcher_settings.json"};
    mc_dir = dirs.minecraft_dir;
    work = dir / "work";
    fs::create_directories(work);

    launch::LaunchSettings settings;
    const std::string files_origin =
        rig_options.file_server_origin.empty() ? servers->files_origin() : rig_options.file_server_origin;
    settings.file_server_origin = files_origin;
    settings.account_server_origin = rig_options.account_server_origin.empty()
                                         ? servers->accounts_origin()
                                         : rig_options.account_server_origin;
    settings.agent_archive_sha256 = servers->agent_sha256();
    settings.upstream.add_rewrites(servers->upstream_rewrites());
    // Forge pinned, as in every build of the launcher: the stand-in's own installer.
    const mirror::ForgePin forge = mirror::forge_pin_for(standin::DataLayout{data}.upstream());
    settings.forge_version_pin = forge.build;
    settings.upstream.pins.forge_installer_sha1["1.20.1-" + forge.build] = forge.sha1;
    settings.working_dir = work;

    app::LauncherSetup setup;
    setup.dirs = dirs;
    setup.stages = launch::launch_stages(dirs, settings);
    setup.dialogs = dialogs;
    setup.credentials = credentials;
    // The origin is copied into the lambda because the window calls it after this constructor's
    // locals are gone.
    setup.fetch_news = [origin = files_origin] {
        return content::fetch_notice_text(origin + "/" + standin::NOTICE_PATH);
    };
    window = std::make_unique<app::LauncherApp>(std::move(setup));
}

DemoRig::~DemoRig()
{
    // The window goes first, while the servers it talks to are still running.
    window.reset();
    servers->stop();
    platform::set_extra_ca_bundle("");
}

void DemoRig::type_login(const QString& email, const QString& password)
{
    auto* entry_email = find<QLineEdit>("entry_email");
    auto* entry_pw = find<QLineEdit>("entry_pw");
    // Typed keys are added to what a field already holds, for instance a remembered address, so
    // both are emptied first.
    entry_email->clear();
    entry_pw->clear();
    QTest::keyClicks(entry_email, email);
    QTest::keyClicks(entry_pw, password);
}

} // namespace lorvane::test
