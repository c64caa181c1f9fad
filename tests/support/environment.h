#pragma once
// The environment as the code under test reads it, in UTF-8: on Windows the process's own
// environment block, which libcurl and the browser start read through the Windows API and new
// processes inherit (the C runtime's copy is another one).

#include <optional>
#include <string>

namespace dorrin::testing {

// The value of `name`; none when it is not set.
std::optional<std::string> environmentValue(const std::string& name);
// Sets `name` to `value`, or removes it when there is none.
void setEnvironment(const std::string& name, const std::optional<std::string>& value);

}  // namespace dorrin::testing
