#include "app/network_services.h"

#include <mutex>
#include <stdexcept>
#include <string>

#ifdef __linux__
#include <dlfcn.h>

#include <system_error>
#include <vector>
#endif

namespace lorvane::app
{

#ifdef __linux__

launch::NetworkServices& load_network_module(const std::filesystem::path& exe_dir)
{
#ifdef LORVANE_NETWORK_MODULE
    const char* file = LORVANE_NETWORK_MODULE;
    const char* install_dir = LORVANE_NETWORK_MODULE_INSTALL_DIR;
#else
    const char* file = "liblorvane-network.so";
    const char* install_dir = "../lib/lorvane-launcher";
#endif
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
            reason = why ? why : candidate.string();
            continue;
        }
        using Entry = launch::NetworkServices* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "lorvane_network_services"));
        if (!entry) {
            ::dlclose(handle);
            reason = candidate.string() + ": lorvane_network_services 함수가 없습니다.";
            continue;
        }
        return *entry(); // the module stays loaded for the rest of the process
    }
    throw std::runtime_error("네트워크 모듈을 불러올 수 없습니다: " + reason);
}

#endif

launch::NetworkServices& network_services()
{
#ifdef LORVANE_NETWORK_MODULE
    static std::once_flag once;
    static launch::NetworkServices* services = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        try {
            if (error)
                throw std::runtime_error(
                    "네트워크 모듈을 불러올 수 없습니다: 실행 파일의 위치를 알 수 없습니다.");
            services = &load_network_module(exe.parent_path());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!services)
        throw std::runtime_error(failure);
    return *services;
#else
    return *lorvane_network_services();
#endif
}

} // namespace lorvane::app
