#pragma once
// Starting a program without a shell and without waiting: the small platform layer behind
// the browser start. The starts themselves are in process_start_posix.cpp and
// process_start_windows.cpp, one of which a build takes; the rules both are made of, which
// tests check on every platform, in process_start_helpers.cpp.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin {

// Windows lookup of a bare name: directories of `pathVar` (";"-separated) in order; in each, the
// extensions of `pathExtVar` in order, lower-cased (".com;.exe;.bat;.cmd" when empty); the first
// that exists and is not a directory. The current directory is not searched.
std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view pathVar,
                                             std::string_view pathExtVar);

// The usual Windows command-line quoting (as CommandLineToArgvW reads it back).
std::string windowsCommandLine(const std::vector<std::string>& args);

// The most UTF-16 units that a Windows command line may have, its terminating NUL included.
inline constexpr std::size_t kWindowsCommandLineLimit = 32767;

// Whether Windows hands `commandLine` (UTF-16) to the new process whole: it holds no NUL, which
// would end it early, and fits within the limit.
bool windowsTakesWhole(std::u16string_view commandLine);

// The pieces of `text` between the separators, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator);
// `text` with A to Z in lower case.
std::string lowerAscii(std::string_view text);
// Paths travel as UTF-8 text; on Windows a narrow path would be read in the ANSI code page.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path& path);
// Whether a PATH entry names a directory to search: empty and relative entries stand for the
// current directory, which is never searched.
bool searchable(std::string_view dir);

#ifdef _WIN32
// UTF-8 text in the UTF-16 of the Windows API.
std::wstring widenUtf8(const std::string& text);
#else
// POSIX lookup: the first directory of `pathVar` (":"-separated) holding an executable regular
// file `name`. Empty entries (the current directory) are skipped.
std::optional<std::string> findOnPath(std::string_view name, std::string_view pathVar);
#endif

// Starts `program` (a full path) with `argv` (argv[0] included) and does not wait; no shell is
// involved. False when it could not be started with every argument whole (an argument holding a
// NUL never can be).
bool startDetached(const std::string& program, const std::vector<std::string>& argv);

// Hands a link to the platform's default-browser opener: "rundll32 url.dll,FileProtocolHandler"
// on Windows, "xdg-open" elsewhere, looked up along PATH at the moment of the call.
bool startBrowserProcess(const std::string& link);

}  // namespace dorrin
