#pragma once
// Where the stand-in keeps its data inside the folder it is given.

#include <filesystem>

namespace lorvane::standin
{

struct DataLayout
{
    std::filesystem::path root;

    std::filesystem::path summary() const { return root / "standin.json"; }
    std::filesystem::path ca_cert() const { return root / "ca.pem"; }
    std::filesystem::path server_cert() const { return root / "server-cert.pem"; }
    std::filesystem::path server_key() const { return root / "server-key.pem"; }
    std::filesystem::path accounts() const { return root / "accounts.json"; }
    // The community file server's folder, served as it lies.
    std::filesystem::path files() const { return root / "files"; }
    // The mod list with "{files_origin}" where the file server's origin goes; the served list is
    // written from it when the servers start.
    std::filesystem::path mod_list_template() const { return root / "mods.txt.in"; }
    // The synthetic upstream hosts (mirror folder).
    std::filesystem::path upstream() const { return root / "upstream"; }
};

// The file server's resources, each appended to its origin.
inline constexpr const char* NOTICE_PATH = "1/minecraft/modserver/update.txt";
inline constexpr const char* MOD_LIST_PATH = "1/minecraft/modserver/mods.txt";
inline constexpr const char* MOD_FOLDER_PATH = "1/minecraft/modserver/mods";
inline constexpr const char* AGENT_ARCHIVE_PATH = "1/vettra/authlib-injector.jar";

inline constexpr const char* FILES_ORIGIN_MARK = "{files_origin}";

} // namespace lorvane::standin
