#include "process_start.h"

#include <algorithm>
#include <system_error>

namespace dorrin {

namespace fs = std::filesystem;

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

fs::path pathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool searchable(std::string_view dir) { return !dir.empty() && pathFromUtf8(dir).is_absolute(); }

std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view pathVar,
                                             std::string_view pathExtVar) {
  std::vector<std::string> extensions;
  for (std::string_view ext : splitAt(pathExtVar, ';')) {
    if (!ext.empty()) extensions.push_back(lowerAscii(ext));
  }
  if (extensions.empty()) extensions = {".com", ".exe", ".bat", ".cmd"};

  for (std::string_view dir : splitAt(pathVar, ';')) {
    // Windows allows a PATH entry in double quotes.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    if (!searchable(dir)) continue;
    for (const auto& ext : extensions) {
      fs::path candidate = pathFromUtf8(dir) / pathFromUtf8(std::string(name) + ext);
      std::error_code ec;
      if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) {
        return utf8FromPath(candidate);
      }
    }
  }
  return std::nullopt;
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    const std::string& arg = args[i];
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes in front of a quote are doubled, and the quote itself escaped.
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    // Backslashes in front of the closing quote are doubled too.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

// A longer line makes CreateProcessW fail on Windows; Wine cuts it short and starts the program
// all the same, so the limit is kept here rather than left to the system.
bool windowsTakesWhole(std::u16string_view commandLine) {
  return commandLine.size() < kWindowsCommandLineLimit &&
         commandLine.find(u'\0') == std::u16string_view::npos;
}

}  // namespace dorrin
