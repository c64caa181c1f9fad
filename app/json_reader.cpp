#include "json_reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "memory_policy.h"

namespace dorrin::json {

namespace {

// An object or array, numbered in the order of their opening brackets: where its closing bracket
// lies, and the number of the first object or array after it, so that a lookup steps over it and
// all it holds at once. While the check of the body has it open, `close` holds whether it is an
// object and `next` the number of the one around it, so that the open ones need no stack of
// their own.
struct Container {
  std::uint32_t close;
  std::uint32_t next;
};
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

}  // namespace

struct DocumentData {
  // The body, decoded when it was not valid UTF-8; checked to be one whole JSON document.
  std::string source;
  // Grows as the check meets opening brackets.
  std::vector<Container> containers;

  DocumentData() = default;
  DocumentData(const DocumentData&) = delete;
  DocumentData& operator=(const DocumentData&) = delete;
  // The one place where the memory of a large body goes back (see memory_policy.h), whether it
  // was read or turned out to be no JSON.
  ~DocumentData() {
    const bool large = source.size() >= kLargeBody;
    std::string().swap(source);
    std::vector<Container>().swap(containers);
    if (large) releaseFreedMemory();
  }
};

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The UTF-8 rules, in this one place. The sequence that starts at `i`, a byte of 0x80 or more:
// how many bytes it takes and whether it is valid. An invalid one is a maximal invalid sequence
// as the WHATWG decoder reads it: the lead byte and the continuation bytes valid after it, or
// the byte alone when it starts nothing; the byte that breaks it is not part of it.
struct Sequence {
  std::size_t length;
  bool valid;
};
Sequence sequenceAt(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;  // of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false};  // a continuation byte, an overlong lead, or nothing UTF-8 has
  }
  std::size_t length = 1;
  for (; length <= needed && i + length < s.size(); ++length) {
    const auto next = static_cast<unsigned char>(s[i + length]);
    if (next < lower || next > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  return {length, length == needed + 1};
}

// The body as the WHATWG UTF-8 decoder reads it: each maximal invalid sequence becomes U+FFFD.
// A valid body comes back as it is, and nothing is copied before the first invalid byte.
std::string decodeUtf8(std::string&& body) {
  const std::string_view in = body;
  std::string out;
  bool decoded = false;
  std::size_t copied = 0;  // how much of the body `out` holds
  for (std::size_t i = 0; i < in.size();) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence sequence = sequenceAt(in, i);
    if (!sequence.valid) {
      if (!decoded) out.reserve(in.size() + kReplacement.size());
      decoded = true;
      out.append(in.substr(copied, i - copied));
      out += kReplacement;
      copied = i + sequence.length;
    }
    i += sequence.length;
  }
  if (!decoded) return std::move(body);
  out.append(in.substr(copied));
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// From `i`, the first byte that may end a string's plain run: a quote, a backslash or a control
// character; s.size() when there is none.
std::size_t plainRunEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] != '"' && s[i] != '\\' && static_cast<unsigned char>(s[i]) >= 0x20) {
    ++i;
  }
  return i;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One check of the whole body against JSON's grammar (and in its strings UTF-8's rules), numbering
// its objects and arrays; the table grows as it goes. The objects and arrays not closed yet are
// linked through their own entries, so that however deep a body nests, neither the call stack nor
// any other stack grows with it.
class Checker {
 public:
  explicit Checker(DocumentData& data) : d_(data), s_(data.source) {}

  // Whether check() stopped at a string with an invalid UTF-8 sequence.
  bool metInvalidUtf8() const { return invalidUtf8_; }

  bool check() {
    for (;;) {
      // A value begins here.
      skipBlanks();
      if (at('{') || at('[')) {
        const bool object = at('{');
        open(object);
        ++i_;
        skipBlanks();
        if (!closes()) {
          if (object && !name()) return false;
          continue;  // to its first member's value or its first element
        }
      } else if (!scalar()) {
        return false;
      }
      // The value has ended: close what ends with it, up to the next member or element.
      for (;;) {
        skipBlanks();
        if (open_ == kNone) return i_ == s_.size();
        if (closes()) continue;
        if (!at(',')) return false;
        ++i_;
        if (innermostIsObject() && !name()) return false;
        break;
      }
    }
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  void skipBlanks() {
    while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
  }

  void open(bool object) {
    const auto number = static_cast<std::uint32_t>(d_.containers.size());
    d_.containers.push_back({object ? 1u : 0u, open_});
    open_ = number;
  }

  bool innermostIsObject() const { return d_.containers[open_].close == 1; }

  // Closes the innermost open object or array when its bracket is next.
  bool closes() {
    if (open_ == kNone || !at(innermostIsObject() ? '}' : ']')) return false;
    Container& closed = d_.containers[open_];
    open_ = closed.next;
    closed.close = static_cast<std::uint32_t>(i_++);
    closed.next = static_cast<std::uint32_t>(d_.containers.size());
    return true;
  }

  // A member name and its colon.
  bool name() {
    skipBlanks();
    if (!at('"') || !string()) return false;
    skipBlanks();
    if (!at(':')) return false;
    ++i_;
    return true;
  }

  bool scalar() {
    if (i_ == s_.size()) return false;
    switch (s_[i_]) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    auto digits = [this] {
      const std::size_t from = i_;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      return i_ > from;
    };
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  // The string at the current quote, up to and past its closing quote. Its bytes of 0x80 and
  // more are checked against UTF-8's rules on the way; outside a string no such byte is JSON.
  bool string() {
    ++i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c >= 0x80) {
        const Sequence sequence = sequenceAt(s_, i_);
        if (!sequence.valid) {
          invalidUtf8_ = true;
          return false;
        }
        i_ += sequence.length;
        continue;
      }
      ++i_;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (i_ == s_.size()) return false;
      switch (s_[i_++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u':
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ == s_.size() || hexDigit(s_[i_]) < 0) return false;
          }
          break;
        default:
          return false;
      }
    }
    return false;
  }

  DocumentData& d_;
  std::string_view s_;
  std::size_t i_ = 0;
  bool invalidUtf8_ = false;
  std::uint32_t open_ = kNone;  // the innermost open object or array
};

// What follows works on a checked body only, so it looks at no more than it needs to tell one
// value from the next.

std::size_t skipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

// Just past the closing quote of the string whose opening quote is at `i`.
std::size_t stringEnd(std::string_view s, std::size_t i) {
  for (++i;; ++i) {
    i = plainRunEnd(s, i);
    if (s[i] == '"') return i + 1;
    if (s[i] == '\\') ++i;
  }
}

// Just past a number or literal.
std::size_t scalarEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !isBlank(s[i])) ++i;
  return i;
}

unsigned hex4(std::string_view s, std::size_t i) {
  unsigned out = 0;
  for (std::size_t k = 0; k < 4; ++k) out = out * 16 + static_cast<unsigned>(hexDigit(s[i + k]));
  return out;
}

// The text of a checked string's contents (without its quotes), escapes resolved; a lone
// surrogate escape reads as U+FFFD.
std::string unescape(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t plain = in.find('\\', i);
    out.append(in.substr(i, plain - i));
    if (plain == std::string_view::npos) break;
    i = plain + 1;
    const char c = in[i++];
    switch (c) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned cp = hex4(in, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = 0;
          if (in.substr(i, 2) == "\\u" && (low = hex4(in, i + 2)) >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;  // what follows is read on its own
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        appendUtf8(out, cp);
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        out += c;
    }
  }
  return out;
}

// A string's contents as written: from just past its opening quote to its closing one.
std::string_view stringContents(std::string_view s, std::size_t at) {
  return s.substr(at + 1, stringEnd(s, at) - at - 2);
}

bool hasEscape(std::string_view contents) {
  return std::memchr(contents.data(), '\\', contents.size()) != nullptr;
}

bool plainInteger(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Zero or not from the digits alone, so that no number is too big or too small to tell.
bool nonZero(std::string_view number) {
  for (char c : number) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

std::string numberText(std::string_view written) {
  if (plainInteger(written)) return std::string(written);
  double d = 0;
  auto [rest, ec] = std::from_chars(written.data(), written.data() + written.size(), d);
  // Beyond what a double holds (1e400, 1e-400): the number as written is the only faithful
  // text.
  if (ec != std::errc() || rest != written.data() + written.size() || d - d != 0.0 ||
      (d == 0.0 && nonZero(written))) {
    return std::string(written);
  }
  // Shortest digits that read back as the same double, never in exponent form; the longest
  // fixed form of a double (the smallest subnormal) needs a little over 1,000 characters.
  char buffer[1100];
  auto [end, ec2] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  if (ec2 != std::errc()) return std::string(written);
  return std::string(buffer, end);
}

}  // namespace

bool textFlag(std::string_view text) {
  if (text.size() > 4) return false;
  char lower[4];
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view l(lower, text.size());
  return l == "1" || l == "t" || l == "true";
}

Document::Document(std::string_view body) {
  try {
    read(std::string(body));
  } catch (...) {
    // Out of memory for a huge body: it reads as missing like any other unreadable body.
    data_.reset();
  }
}

Document::Document(const char* body) : Document(std::string_view(body)) {}

Document::Document(std::string&& body) {
  try {
    read(std::move(body));
  } catch (...) {
    data_.reset();
  }
}

void Document::read(std::string&& body) {
  // Offsets and numbers in the table take 32 bits; no fetched body comes near that.
  if (body.size() > kNone) return;
  auto data = std::make_unique<DocumentData>();
  data->source = std::move(body);
  // The table of a large body starts as a block large enough to be mapped on its own, as each
  // larger one it grows into is (see memory_policy.h): grown in a thread's heap instead, it would
  // leave that heap with a free top just short of what glibc gives back.
  if (data->source.size() >= kLargeBody) data->containers.reserve(kLargeBody / sizeof(Container));
  Checker checker(*data);
  bool valid = checker.check();
  if (!valid && checker.metInvalidUtf8()) {
    // Decoding changes nothing before the first invalid sequence, so the check starts afresh on
    // the decoded body, which is valid UTF-8.
    data->source = decodeUtf8(std::move(data->source));
    if (data->source.size() > kNone) return;
    data->containers.clear();
    valid = Checker(*data).check();
  }
  if (valid) data_ = std::move(data);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node Document::root() const {
  return data_ ? Node(data_.get(), skipBlanks(data_->source, 0), 0) : Node();
}

bool Node::missing() const { return data_ == nullptr; }
bool Node::isObject() const { return data_ && data_->source[at_] == '{'; }
bool Node::isArray() const { return data_ && data_->source[at_] == '['; }
bool Node::isNull() const { return data_ && data_->source[at_] == 'n'; }

// Calls visit(name as written, value) for each member of an object, or visit({}, value) for each
// element of an array, in order, until it returns false. Each object or array inside is stepped
// over at once through its entry in the table.
template <class Visit>
void Node::forEachChild(Visit&& visit) const {
  const std::string_view s = data_->source;
  const std::vector<Container>& containers = data_->containers;
  const bool object = s[at_] == '{';
  std::uint32_t next = container_ + 1;
  std::size_t i = skipBlanks(s, at_ + 1);
  if (s[i] == '}' || s[i] == ']') return;
  for (;;) {
    std::string_view name;
    if (object) {
      name = stringContents(s, i);
      i = skipBlanks(s, i + name.size() + 2) + 1;  // past the colon
      i = skipBlanks(s, i);
    }
    if (!visit(name, Node(data_, i, next))) return;
    switch (s[i]) {
      case '{':
      case '[':
        i = containers[next].close + std::size_t{1};
        next = containers[next].next;
        break;
      case '"':
        i = stringEnd(s, i);
        break;
      default:
        i = scalarEnd(s, i);
    }
    i = skipBlanks(s, i);
    if (s[i] != ',') return;
    i = skipBlanks(s, i + 1);
  }
}

Node Node::member(std::string_view name) const {
  if (!isObject()) return {};
  Node found;
  forEachChild([&](std::string_view written, Node value) {
    if (hasEscape(written) ? unescape(written) == name : written == name) {
      found = value;
      return false;
    }
    return true;
  });
  return found;
}

Node Node::path(std::string_view dotted) const {
  Node at = *this;
  for (;;) {
    std::size_t dot = dotted.find('.');
    at = at.member(dotted.substr(0, dot));
    if (dot == std::string_view::npos || at.missing()) return at;
    dotted.remove_prefix(dot + 1);
  }
}

void Node::forEachMember(
    const std::function<bool(std::string_view name, Node value)>& visit) const {
  if (!isObject()) return;
  forEachChild([&](std::string_view written, Node value) {
    return hasEscape(written) ? visit(unescape(written), value) : visit(written, value);
  });
}

void Node::forEachElement(const std::function<bool(Node value)>& visit) const {
  if (!isArray()) return;
  forEachChild([&](std::string_view, Node value) { return visit(value); });
}

std::string Node::text() const {
  if (!data_) return {};
  const std::string_view s = data_->source;
  switch (s[at_]) {
    case '{':
    case '[':
      return std::string(s.substr(at_, data_->containers[container_].close + 1 - at_));
    case '"': {
      const std::string_view contents = stringContents(s, at_);
      return hasEscape(contents) ? unescape(contents) : std::string(contents);
    }
    case 't':
      return "true";
    case 'f':
      return "false";
    case 'n':
      return {};
    default:
      return numberText(s.substr(at_, scalarEnd(s, at_) - at_));
  }
}

bool Node::flag() const {
  if (!data_) return false;
  const std::string_view s = data_->source;
  switch (s[at_]) {
    case 't':
      return true;
    case '"': {
      const std::string_view contents = stringContents(s, at_);
      // No text longer than "true" is set, and an escape takes at least two bytes of four.
      if (contents.size() > 24) return false;
      return textFlag(hasEscape(contents) ? unescape(contents) : contents);
    }
    case '{':
    case '[':
    case 'f':
    case 'n':
      return false;
    default:
      return nonZero(s.substr(at_, scalarEnd(s, at_) - at_));
  }
}

}  // namespace dorrin::json
