#pragma once

#include "platform/status.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lorvane::launch
{

// What one launch carries from stage to stage. Lives on the launch worker for that launch only.
struct LaunchValues
{
    std::string username; // e-mail address, untrimmed
    std::string password; // untrimmed; never logged or shown
    std::filesystem::path injector_path;
    std::string access_token;
    std::string uuid;
    std::string profile_name;
    std::string installed_version;
};

// What a stage may ask of the window besides status reports. Implemented by the window; every call
// is handed to its UI thread.
class LaunchHost : public platform::StatusSink
{
public:
    // The RAM menu's current text, read on the UI thread; the caller waits for it.
    virtual std::string read_ram_choice() = 0;
    // Sets the progress bar full.
    virtual void fill_progress() = 0;
};

// One stage of a launch. Throws (a reason text in what()) to end the launch.
using LaunchStage = std::function<void(LaunchValues&, LaunchHost&)>;

} // namespace lorvane::launch
