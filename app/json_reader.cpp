#include "json_reader.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include "released_memory.h"

namespace dorrin::json {

namespace {

enum class Kind : std::uint8_t { Object, Array, String, Number, True, False, Null };

// One value of the document. The values are kept in document order, each object or array
// before its contents, so that its members are the entries up to its end, one after another.
struct Entry {
  Kind kind;
  std::size_t end;        // index just past this value and everything inside it
  std::string_view name;  // its member name inside an object
  std::string_view text;  // a string's text; a number as written; an object's or array's JSON
};

}  // namespace

struct DocumentData {
  // The body, decoded when it was not valid UTF-8.
  std::string source;
  // The texts of strings with escapes, resolved. Each is shorter than the string it comes from,
  // so once this holds the body's size it never moves and views into it stay valid.
  std::string unescaped;
  std::vector<Entry> entries;

  DocumentData() = default;
  DocumentData(const DocumentData&) = delete;
  DocumentData& operator=(const DocumentData&) = delete;
  ~DocumentData() {
    const bool large = source.size() >= kLargeBody;
    std::string().swap(source);
    std::string().swap(unescaped);
    std::vector<Entry>().swap(entries);
    if (large) releaseFreedMemory();
  }
};

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The body as the WHATWG UTF-8 decoder reads it: each maximal invalid sequence (a lead byte and
// the continuation bytes valid after it, or a byte that starts nothing) becomes U+FFFD.
std::string decodeUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out += in[i++];
      continue;
    }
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
    }
    std::size_t end = i + 1;
    for (std::size_t seen = 0; needed > 0 && seen < needed && end < in.size(); ++seen, ++end) {
      const auto next = static_cast<unsigned char>(in[end]);
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
    }
    // A byte that breaks a sequence is not part of it: it is read afresh.
    if (needed > 0 && end - i == needed + 1) {
      out.append(in.substr(i, end - i));
    } else {
      out += kReplacement;
    }
    i = end;
  }
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// One validating walk over the body into the entries. It keeps the objects and arrays not yet
// closed on a stack of its own, so that however deep a body nests, the call stack does not grow.
class Reader {
 public:
  explicit Reader(DocumentData& data) : d_(data), s_(data.source) {}

  bool read() {
    std::vector<std::size_t> open;  // entries of the objects and arrays not closed yet
    for (;;) {
      // A value begins here.
      skipBlanks();
      if (at('{') || at('[')) {
        if (open.size() == kMaxDepth) return false;
        const Kind kind = at('{') ? Kind::Object : Kind::Array;
        open.push_back(add(kind, s_.substr(i_, 0)));  // its text from the bracket on
        ++i_;
        skipBlanks();
        if (!closes(open)) {
          if (kind == Kind::Object && !name()) return false;
          continue;  // to its first member's value or its first element
        }
      } else if (!scalar()) {
        return false;
      }
      // The value has ended: close what ends with it, up to the next member or element.
      for (;;) {
        skipBlanks();
        if (open.empty()) return i_ == s_.size();
        if (closes(open)) continue;
        if (!at(',')) return false;
        ++i_;
        if (d_.entries[open.back()].kind == Kind::Object && !name()) return false;
        break;
      }
    }
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  void skipBlanks() {
    while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
  }

  // A value that begins at the current position, under the member name read last.
  std::size_t add(Kind kind, std::string_view text = {}) {
    const std::size_t index = d_.entries.size();
    d_.entries.push_back({kind, index + 1, name_, text});
    name_ = {};
    return index;
  }

  // Closes the innermost open object or array when its bracket is next.
  bool closes(std::vector<std::size_t>& open) {
    if (open.empty()) return false;
    Entry& entry = d_.entries[open.back()];
    if (!at(entry.kind == Kind::Object ? '}' : ']')) return false;
    ++i_;
    entry.end = d_.entries.size();
    // From its opening bracket, which the text of an open entry points at.
    entry.text = s_.substr(static_cast<std::size_t>(entry.text.data() - s_.data()),
                           static_cast<std::size_t>(s_.data() + i_ - entry.text.data()));
    open.pop_back();
    return true;
  }

  // A member name and its colon, kept for the value that follows.
  bool name() {
    skipBlanks();
    if (!at('"') || !string(name_)) return false;
    skipBlanks();
    if (!at(':')) return false;
    ++i_;
    return true;
  }

  bool scalar() {
    if (i_ == s_.size()) return false;
    switch (s_[i_]) {
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        add(Kind::String, text);
        return true;
      }
      case 't':
        return literal("true", Kind::True);
      case 'f':
        return literal("false", Kind::False);
      case 'n':
        return literal("null", Kind::Null);
      default:
        return number();
    }
  }

  bool literal(std::string_view word, Kind kind) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    add(kind);
    return true;
  }

  // JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    const std::size_t begin = i_;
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
    add(Kind::Number, s_.substr(begin, i_ - begin));
    return true;
  }

  // The string at the current quote: its text where it lies in the body when it holds no escape.
  bool string(std::string_view& out) {
    const std::size_t begin = ++i_;
    for (; i_ < s_.size(); ++i_) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out = s_.substr(begin, i_++ - begin);
        return true;
      }
      if (c == '\\') return escaped(begin, out);
      if (c < 0x20) return false;
    }
    return false;
  }

  // The rest of a string from its first backslash, resolved into the buffer of such texts; a lone
  // surrogate escape reads as U+FFFD.
  bool escaped(std::size_t begin, std::string_view& out) {
    std::string& buffer = d_.unescaped;
    if (buffer.capacity() < s_.size()) buffer.reserve(s_.size());
    const std::size_t start = buffer.size();
    buffer.append(s_.substr(begin, i_ - begin));
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') {
        out = std::string_view(buffer).substr(start);
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        buffer += c;
        continue;
      }
      if (i_ == s_.size()) return false;
      switch (s_[i_++]) {
        case '"':
          buffer += '"';
          break;
        case '\\':
          buffer += '\\';
          break;
        case '/':
          buffer += '/';
          break;
        case 'b':
          buffer += '\b';
          break;
        case 'f':
          buffer += '\f';
          break;
        case 'n':
          buffer += '\n';
          break;
        case 'r':
          buffer += '\r';
          break;
        case 't':
          buffer += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          unsigned low = 0;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::size_t pair = i_;
            if (at('\\') && s_.substr(i_ + 1, 1) == "u" && (i_ += 2, hex4(low)) && low >= 0xDC00 &&
                low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = pair;  // what follows is read on its own
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          appendUtf8(buffer, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Four hex digits at the current position.
  bool hex4(unsigned& out) {
    out = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      const int digit = i_ < s_.size() ? hexDigit(s_[i_]) : -1;
      if (digit < 0) return false;
      out = out * 16 + static_cast<unsigned>(digit);
    }
    return true;
  }

  DocumentData& d_;
  std::string_view s_;
  std::size_t i_ = 0;
  std::string_view name_;
};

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
  auto data = std::make_unique<DocumentData>();
  // The check runs on the best of simdjson's kernels for this machine; a body that fails it is
  // rare and decoded anew.
  data->source = simdjson::validate_utf8(body) ? std::move(body) : decodeUtf8(body);
  // Room for the values of a compact document, which take a dozen bytes or more each, in one
  // piece: a table grown step by step would touch fresh memory at every step.
  data->entries.reserve(data->source.size() / 16 + 16);
  if (Reader(*data).read()) data_ = std::move(data);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node Document::root() const { return data_ ? Node(data_.get(), 0) : Node(); }

bool Node::missing() const { return data_ == nullptr; }
bool Node::isObject() const { return data_ && data_->entries[index_].kind == Kind::Object; }
bool Node::isArray() const { return data_ && data_->entries[index_].kind == Kind::Array; }
bool Node::isNull() const { return data_ && data_->entries[index_].kind == Kind::Null; }

Node Node::member(std::string_view name) const {
  if (!isObject()) return {};
  const std::vector<Entry>& entries = data_->entries;
  for (std::size_t i = index_ + 1; i < entries[index_].end; i = entries[i].end) {
    if (entries[i].name == name) return Node(data_, i);
  }
  return {};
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
  const std::vector<Entry>& entries = data_->entries;
  for (std::size_t i = index_ + 1; i < entries[index_].end; i = entries[i].end) {
    if (!visit(entries[i].name, Node(data_, i))) return;
  }
}

void Node::forEachElement(const std::function<bool(Node value)>& visit) const {
  if (!isArray()) return;
  const std::vector<Entry>& entries = data_->entries;
  for (std::size_t i = index_ + 1; i < entries[index_].end; i = entries[i].end) {
    if (!visit(Node(data_, i))) return;
  }
}

std::string Node::text() const {
  if (!data_) return {};
  const Entry& e = data_->entries[index_];
  switch (e.kind) {
    case Kind::String:
    case Kind::Object:
    case Kind::Array:
      return std::string(e.text);
    case Kind::Number:
      return numberText(e.text);
    case Kind::True:
      return "true";
    case Kind::False:
      return "false";
    case Kind::Null:
      break;
  }
  return {};
}

bool Node::flag() const {
  if (!data_) return false;
  const Entry& e = data_->entries[index_];
  switch (e.kind) {
    case Kind::True:
      return true;
    case Kind::Number:
      return nonZero(e.text);
    case Kind::String:
      return textFlag(e.text);
    default:
      return false;
  }
}

}  // namespace dorrin::json
