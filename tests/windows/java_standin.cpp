// A stand-in for a Windows Java runtime's programs, for the tests under Wine. The test upstream
// publishes this one executable as both bin/javaw.exe and bin/java.exe of its windows-x64 runtime.
//
// Both read their own command line the way the Windows runtime does (the MSVC start-up rules, which
// java.exe's launcher follows too) and cross-check that against CommandLineToArgvW. Like java.exe,
// they refuse an argument that holds "*" or "?" outside quotes: the real launcher would expand it as
// a file pattern.
//
// Both expand an argument file ("@file", read in the ANSI code page, as the runtime's launcher reads
// it) by the runtime's rules: arguments separated by white space, "#" outside quotes starting a
// comment to the end of the line, single or double quotes around an argument's pieces, and inside
// them a backslash escaping the next character ("\n", "\r", "\t", "\f" standing for those
// characters). Nothing read from a file is expanded as a file pattern.
//
// javaw.exe (the game): checks that every class path and module path entry and the -javaagent
// archive exist at the paths given and that the main class is in one of those jars, then writes its
// arguments as a JSON array of UTF-8 strings to the file LORVANE_JAVA_RECORD names, and its own
// command line, as UTF-8, beside it (that name with ".command-line" added). Exit status 0 when
// everything was found, 3 otherwise (each problem on stderr).
//
// java.exe (Forge's processors): runs the Linux JDK named by LORVANE_LINUX_JAVA (a Unix path) with
// the same arguments, the Windows paths among them turned into Unix ones by Wine (a class path's ";"
// becoming ":"), its output going to this program's own, and returns its exit status.

#include <nlohmann/json.hpp>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs

namespace
{

std::string utf8(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

void complain(const std::string& text)
{
    const std::string line = "java stand-in: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

struct Argument
{
    std::wstring text;
    bool unquoted_wildcard = false; // a "*" or "?" outside quotes
};

// The MSVC start-up code's rules (2008 and later): the program name ends at the first blank outside
// quotes, with no escapes; after it, 2n backslashes before a quote give n and the quote toggles
// quoting, 2n+1 give n and a literal quote, "" inside quotes is a literal quote, other backslashes
// are literal.
std::vector<Argument> split_command_line(const std::wstring& line)
{
    std::vector<Argument> out;
    size_t i = 0;
    Argument program;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
        if (line[i] == L'"')
            quoted = !quoted;
        else
            program.text += line[i];
        ++i;
    }
    out.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
            ++i;
        if (i >= line.size())
            break;
        Argument arg;
        quoted = false;
        while (i < line.size()) {
            const wchar_t c = line[i];
            if (!quoted && (c == L' ' || c == L'\t'))
                break;
            if (c == L'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == L'\\')
                    ++n, ++i;
                if (i < line.size() && line[i] == L'"') {
                    arg.text.append(n / 2, L'\\');
                    if (n % 2 == 1) {
                        arg.text += L'"';
                        ++i;
                    }
                } else {
                    arg.text.append(n, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    arg.text += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (c == L'*' || c == L'?'))
                arg.unquoted_wildcard = true;
            arg.text += c;
            ++i;
        }
        out.push_back(arg);
    }
    return out;
}

// An argument file's arguments, by the runtime's rules (above).
std::vector<Argument> argument_file_arguments(const std::wstring& text)
{
    std::vector<Argument> out;
    Argument arg;
    bool in_argument = false;
    wchar_t quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == L'\\' && i + 1 < text.size()) {
                const wchar_t next = text[++i];
                arg.text += next == L'n'   ? L'\n'
                            : next == L'r' ? L'\r'
                            : next == L't' ? L'\t'
                            : next == L'f' ? L'\f'
                                           : next;
            } else {
                arg.text += c;
            }
        } else if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f') {
            if (in_argument)
                out.push_back(arg);
            arg = {};
            in_argument = false;
        } else if (c == L'#' && !in_argument) {
            while (i + 1 < text.size() && text[i + 1] != L'\n' && text[i + 1] != L'\r')
                ++i;
        } else {
            if (c == L'"' || c == L'\'')
                quote = c;
            else
                arg.text += c;
            in_argument = true;
        }
    }
    if (in_argument)
        out.push_back(arg);
    return out;
}

// The arguments with every "@file" among the options replaced by the file's arguments; false (with
// a complaint) when a file cannot be read.
bool expand_argument_files(std::vector<Argument>& args)
{
    std::vector<Argument> out = {args.front()};
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& a = args[i].text;
        if (a.size() < 2 || a[0] != L'@') {
            out.push_back(args[i]);
            continue;
        }
        FILE* in = _wfopen(a.c_str() + 1, L"rb");
        if (!in) {
            complain("cannot read the argument file " + utf8(a.substr(1)));
            return false;
        }
        std::string bytes;
        char buffer[8192];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.append(buffer, n);
        std::fclose(in);
        std::wstring text;
        if (!bytes.empty()) {
            const int wide =
                MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
            text.resize(static_cast<size_t>(wide));
            MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), wide);
        }
        for (const auto& from_file : argument_file_arguments(text))
            out.push_back(from_file);
    }
    args = out;
    return true;
}

std::vector<std::wstring> split_list(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return out;
        start = end + 1;
    }
}

bool is_file(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool jar_holds(const std::wstring& jar, const std::string& entry)
{
    int error = 0;
    zip_t* archive = zip_open(utf8(jar).c_str(), ZIP_RDONLY, &error); // libzip takes UTF-8 paths
    if (!archive)
        return false;
    const bool found = zip_name_locate(archive, entry.c_str(), 0) >= 0;
    zip_close(archive);
    return found;
}

void write_utf8_file(const std::wstring& path, const std::string& text, std::vector<std::string>& problems)
{
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    } else {
        problems.push_back("cannot write " + utf8(path));
    }
}

int run_game(const std::vector<Argument>& args, const std::wstring& command_line)
{
    std::vector<std::string> problems;
    std::vector<std::wstring> jars;
    std::wstring main_class;
    size_t i = 1;
    auto value_of = [&](const std::wstring& option) -> std::wstring {
        if (i + 1 >= args.size()) {
            problems.push_back(utf8(option) + " has no value");
            return {};
        }
        return args[++i].text;
    };
    for (; i < args.size(); ++i) {
        const std::wstring& a = args[i].text;
        if (a == L"-cp" || a == L"-classpath" || a == L"--class-path" || a == L"-p" ||
            a == L"--module-path") {
            const bool module_path = a == L"-p" || a == L"--module-path";
            for (const auto& entry : split_list(value_of(a), L';')) {
                if (module_path ? !exists(entry) : !is_file(entry))
                    problems.push_back(std::string(module_path ? "module path" : "class path") + " entry " +
                                       utf8(entry) + " does not exist");
                else if (is_file(entry))
                    jars.push_back(entry);
            }
        } else if (a == L"--add-modules" || a == L"--add-opens" || a == L"--add-exports" ||
                   a == L"--add-reads") {
            value_of(a);
        } else if (a.rfind(L"-javaagent:", 0) == 0) {
            // The JVM ends the archive's path at the first "=" (what follows are the agent's options).
            const std::wstring spec = a.substr(11);
            const std::wstring jar = spec.substr(0, spec.find(L'='));
            if (!is_file(jar))
                problems.push_back("agent archive " + utf8(jar) + " does not exist");
        } else if (!a.empty() && a[0] == L'-') {
            // -D..., -X..., and the like: one argument each
        } else {
            main_class = a;
            break;
        }
    }
    if (main_class.empty()) {
        problems.push_back("no main class");
    } else {
        std::string entry = utf8(main_class);
        for (char& c : entry)
            if (c == '.')
                c = '/';
        entry += ".class";
        bool found = false;
        for (const auto& jar : jars)
            found = found || jar_holds(jar, entry);
        if (!found)
            problems.push_back("main class " + utf8(main_class) + " is in none of the jars given");
    }

    nlohmann::json record = nlohmann::json::array();
    for (size_t k = 1; k < args.size(); ++k)
        record.push_back(utf8(args[k].text));
    const wchar_t* record_path = _wgetenv(L"LORVANE_JAVA_RECORD");
    if (!record_path || !*record_path) {
        problems.push_back("LORVANE_JAVA_RECORD is not set");
    } else {
        write_utf8_file(std::wstring(record_path) + L".command-line", utf8(command_line), problems);
        write_utf8_file(record_path, record.dump(), problems);
    }
    for (const auto& p : problems)
        complain(p);
    return problems.empty() ? 0 : 3;
}

// Wine's own export: the Unix path of a Windows one (a buffer from the process heap).
std::string unix_path(const std::wstring& windows_path)
{
    using Fn = char*(CDECL*)(LPCWSTR);
    static const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn)
        throw std::runtime_error("not running under Wine: no wine_get_unix_file_name");
    char* unix_name = fn(windows_path.c_str());
    if (!unix_name)
        throw std::runtime_error("Wine has no Unix path for " + utf8(windows_path));
    std::string out(unix_name);
    HeapFree(GetProcessHeap(), 0, unix_name);
    return out;
}

bool is_windows_absolute(const std::wstring& text)
{
    return text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/');
}

// A class path entry's Unix path. Wine names drive C: through "$WINEPREFIX/dosdevices/c:", whose
// colon would split a Unix class path; the drive's folder in every prefix is "$WINEPREFIX/drive_c".
std::string class_path_entry(const std::wstring& windows_path)
{
    std::string path = unix_path(windows_path);
    const std::string drive = "/dosdevices/c:/";
    if (const size_t at = path.find(drive); at != std::string::npos)
        path.replace(at, drive.size(), "/drive_c/");
    if (path.find(':') != std::string::npos)
        throw std::runtime_error("a class path entry whose Unix path holds ':': " + path);
    return path;
}

// Wine's own export: runs a program of the host system (argv in the Unix character set, UTF-8 under
// ko_KR.UTF-8), waits for it and returns its exit status. Wine's CreateProcessW starts such a program
// too, but hands back no process handle, so neither its end nor its exit code could be known.
int spawn_unix(std::vector<std::string> argv)
{
    using Fn = long(CDECL*)(char* const*, int);
    static const auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!fn)
        throw std::runtime_error("not running under Wine: no __wine_unix_spawnvp");
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return static_cast<int>(fn(pointers.data(), 1));
}

// The program's output and errors, collected in a file by the Unix side (the spawned program writes
// to Wine's own Unix output, not to this process's handles) and handed on to this process's output,
// which is what the launcher reads.
int run_unix_passing_output(const std::vector<std::string>& argv)
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t file[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"jsi", 0, file))
        throw std::runtime_error("no temporary file for the output");
    std::vector<std::string> wrapped = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh",
                                        unix_path(file)};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    const int status = spawn_unix(wrapped);
    if (FILE* in = _wfopen(file, L"rb")) {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        char buffer[8192];
        size_t n = 0;
        DWORD written = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            WriteFile(out, buffer, static_cast<DWORD>(n), &written, nullptr);
        std::fclose(in);
    }
    DeleteFileW(file);
    return status;
}

int run_processor(const std::vector<Argument>& args)
{
    const wchar_t* java = _wgetenv(L"LORVANE_LINUX_JAVA");
    if (!java || !*java) {
        complain("LORVANE_LINUX_JAVA is not set");
        return 4;
    }
    std::vector<std::string> argv = {utf8(java)};
    try {
        for (size_t i = 1; i < args.size(); ++i) {
            const std::wstring& a = args[i].text;
            if ((a == L"-cp" || a == L"-classpath") && i + 1 < args.size()) {
                std::string joined;
                for (const auto& entry : split_list(args[++i].text, L';'))
                    joined += (joined.empty() ? "" : ":") + class_path_entry(entry);
                argv.push_back(utf8(a));
                argv.push_back(joined);
            } else if (is_windows_absolute(a)) {
                argv.push_back(unix_path(a));
            } else {
                argv.push_back(utf8(a));
            }
        }
        return run_unix_passing_output(argv);
    } catch (const std::exception& e) {
        complain(e.what());
        return 4;
    }
}

} // namespace

int main()
{
    const std::wstring line = GetCommandLineW();
    std::vector<Argument> args = split_command_line(line);

    int count = 0;
    wchar_t** system_args = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> expected(system_args, system_args + (system_args ? count : 0));
    LocalFree(system_args);
    bool agree = expected.size() == args.size();
    for (size_t i = 1; agree && i < args.size(); ++i)
        agree = expected[i] == args[i].text;
    if (!agree) {
        complain("the runtime's rules and CommandLineToArgvW split the command line differently: " +
                 utf8(line));
        return 5;
    }
    for (const auto& a : args)
        if (&a != &args.front() && a.unquoted_wildcard) {
            complain("unquoted wildcard in " + utf8(a.text) + ": java.exe would expand it");
            return 6;
        }
    if (!expand_argument_files(args))
        return 7;

    wchar_t self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring name(self, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    for (auto& c : name)
        c = static_cast<wchar_t>(towlower(c));
    return name == L"java.exe" ? run_processor(args) : run_game(args, line);
}
