#pragma once
// Starting a program without a shell and without waiting: the small platform layer behind
// the browser start.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin {

// POSIX lookup: the first directory of `pathVar` (":"-separated) holding an executable regular
// file `name`. Empty entries (the current directory) are skipped.
std::optional<std::string> findOnPath(std::string_view name, std::string_view pathVar);

// Windows lookup of a bare name: directories of `pathVar` (";"-separated) in order; in each, the
// extensions of `pathExtVar` in order, lower-cased (".com;.exe;.bat;.cmd" when empty); the first
// that exists and is not a directory. The current directory is not searched.
std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view pathVar,
                                             std::string_view pathExtVar);

// The usual Windows command-line quoting (as CommandLineToArgvW reads it back).
std::string windowsCommandLine(const std::vector<std::string>& args);

// Starts `program` (a full path) with `argv` (argv[0] included) and does not wait; no shell is
// involved. False when it could not be started.
bool startDetached(const std::string& program, const std::vector<std::string>& argv);

// Hands a link to the platform's default-browser opener: "rundll32 url.dll,FileProtocolHandler"
// on Windows, "xdg-open" elsewhere, looked up along PATH at the moment of the call.
bool startBrowserProcess(const std::string& link);

}  // namespace dorrin
