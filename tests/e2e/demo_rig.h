#pragma once
// The launcher's real window with every real launch stage, pointed at stand-in servers on ephemeral
// ports that serve freshly generated demo data; the game directory and the agent's working folder
// lie in a temporary folder, and the credential store is in memory. Shared by the end-to-end test
// and the demo screenshot. A rig's window outlives the rig, closed (see ~DemoRig).
//
// Usage: DemoRig rig; rig.window->show(); rig.type_login(...); press the button ...

#include "app/launcher_app.h"
#include "standin/generate.h"
#include "standin/servers.h"
#include "support/qt/window_fakes.h"
#include "support/temp_dir.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <string>

namespace lorvane::test
{

// What to change of the usual demo: servers the launcher cannot reach or does not trust.
struct DemoRigOptions
{
    std::string file_server_origin;    // empty: the stand-in's
    std::string account_server_origin; // empty: the stand-in's
    bool trust_servers = true;         // false: the stand-in's CA is not trusted
};

class DemoRig
{
public:
    explicit DemoRig(const DemoRigOptions& options = {});
    ~DemoRig();

    template <class W> W* find(const char* name) const
    {
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    // Replaces the text of both login fields by typing.
    void type_login(const QString& email, const QString& password);
    std::filesystem::path game_record() const { return mc_dir / "standin-game-args.json"; }

    TempDir dir{"lorvane-demo-rig"};
    std::filesystem::path data;   // the stand-in's data
    std::filesystem::path work;   // the launcher's working folder: the agent archive
    std::filesystem::path mc_dir; // the game directory
    std::unique_ptr<standin::Standin> servers;
    standin::DemoAccount demo; // the account with a profile
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::unique_ptr<app::LauncherApp> window;
};

} // namespace lorvane::test
