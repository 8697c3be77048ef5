#include "app/network_services.h"

#include "app/network_module.h"
#include "platform/console.h"
#include "platform/text.h"

#include <stdexcept>
#include <string>

#ifdef LORVANE_NETWORK_MODULE
#include <dlfcn.h>

#include <system_error>
#include <vector>
#endif

namespace lorvane::app
{

#ifdef LORVANE_NETWORK_MODULE

launch::NetworkServices& load_network_module(const std::filesystem::path& exe_dir)
{
    const char* file = LORVANE_NETWORK_MODULE;
    const char* install_dir = LORVANE_NETWORK_MODULE_INSTALL_DIR;
    // Beside the executable (the build tree), then the install's library folder. Both are fixed
    // relative to the executable: no search path or environment variable decides which code runs.
    const std::vector<std::filesystem::path> candidates = {exe_dir / file, exe_dir / install_dir / file};
    std::string reason = std::string(file) + " 파일이 없습니다.";
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error))
            continue;
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            reason = why ? why : platform::path_utf8(candidate);
            continue;
        }
        using Entry = launch::NetworkServices* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "lorvane_network_services"));
        if (!entry) {
            ::dlclose(handle);
            reason = platform::path_utf8(candidate) + ": lorvane_network_services 함수가 없습니다.";
            continue;
        }
        launch::NetworkServices& services = *entry(); // the module stays loaded for the rest of the process
        // The module's platform is a copy of its own: its console lines go to this side's console,
        // so there is one console (and one sink) in the process.
        services.use_console([](const std::string& line) { platform::console_line(line); });
        return services;
    }
    throw std::runtime_error("네트워크 모듈을 불러올 수 없습니다: " + reason);
}

#endif

launch::NetworkServices& network_services()
{
#ifdef LORVANE_NETWORK_MODULE
    struct Loaded
    {
        launch::NetworkServices* services = nullptr;
        std::string failure;
    };
    static const Loaded loaded = [] { // once, whichever thread comes first
        Loaded result;
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        try {
            if (error)
                throw std::runtime_error(
                    "네트워크 모듈을 불러올 수 없습니다: 실행 파일의 위치를 알 수 없습니다.");
            result.services = &load_network_module(exe.parent_path());
        } catch (const std::exception& e) {
            result.failure = e.what();
        }
        return result;
    }();
    if (!loaded.services)
        throw std::runtime_error(loaded.failure);
    return *loaded.services;
#else
    return *lorvane_network_services();
#endif
}

} // namespace lorvane::app
