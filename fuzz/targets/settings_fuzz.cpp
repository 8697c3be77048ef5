// The settings file as found on disk, and the older stored form of the password. Whatever the file
// holds, loading gives values that saving writes back as the same values in an ASCII file.

#include "fuzz_support.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "settings/config.h"
#include "settings/decode_pw.h"

#include <nlohmann/json.hpp>

#include <optional>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

// A store that holds nothing, so that a remembered login falls back to the password in the file.
class EmptyStore : public settings::CredentialStore
{
public:
    std::optional<std::string> read() override { return std::nullopt; }
    void write(const std::string&) override {}
    void remove() override {}
};

void check_decoded_password(const std::string& password)
{
    FUZZ_CHECK(platform::is_valid_utf8(password), "decode_pw gave bytes that are not UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(fuzz::as_text(data, size));

    // The stored password as any JSON string, and as whatever JSON value the file could hold there.
    check_decoded_password(settings::decode_pw(nlohmann::json(input)));
    const nlohmann::json parsed = nlohmann::json::parse(input, nullptr, false);
    if (!parsed.is_discarded())
        check_decoded_password(settings::decode_pw(parsed));

    const fs::path file = fuzz::scratch_root() / "launcher_settings.json";
    platform::write_file_atomic(file, input);
    EmptyStore store;
    const settings::LoadedConfig loaded = settings::load_config(file, store);
    check_decoded_password(loaded.password);
    if (!loaded.remember_me)
        FUZZ_CHECK(loaded.email.empty() && loaded.password.empty(),
                   "a login that is not remembered was loaded");

    settings::ConfigValues values;
    if (loaded.ram)
        values.ram = *loaded.ram;
    values.remember_me = loaded.remember_me;
    values.email = loaded.email;
    values.password = loaded.password;
    const std::string saved = settings::format_config(values, "\n");
    for (const char c : saved)
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, "the settings file would not be ASCII");

    platform::write_file_atomic(file, saved);
    const settings::LoadedConfig again = settings::load_config(file, store);
    FUZZ_CHECK(again.ram == std::optional<std::string>(values.ram), "\"ram\" changed in a save and load");
    FUZZ_CHECK(again.remember_me == values.remember_me, "\"remember_me\" changed in a save and load");
    FUZZ_CHECK(again.email == (values.remember_me ? values.email : std::string()),
               "\"email\" changed in a save and load");
    FUZZ_CHECK(again.password.empty(), "a password was written to the settings file");
    return 0;
}
