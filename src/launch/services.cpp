#include "launch/services.h"

#include "content/file_server.h"
#include "content/notice.h"
#include "launch/launch_stages.h"
#include "lorvane/build_config.h"
#include "platform/http.h"

#include <utility>

namespace lorvane::launch
{
namespace
{

class BuildConfigServices final : public NetworkServices
{
public:
    BuildConfigServices() { platform::set_extra_ca_pem(std::string(build_config::EXTRA_CA_PEM)); }

    std::vector<LaunchStage> stages(const GameDirs& dirs) override { return default_launch_stages(dirs); }

    std::string notice_text() override
    {
        return content::fetch_notice_text(content::file_server_url(content::NOTICE_PATH));
    }

    void use_console(platform::ConsoleSink sink) override { platform::set_console_sink(std::move(sink)); }
};

} // namespace

NetworkServices& build_config_services()
{
    static BuildConfigServices services;
    return services;
}

} // namespace lorvane::launch
