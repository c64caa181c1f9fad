#include "json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "per_thread.h"

namespace dorrin::json {

namespace od = simdjson::ondemand;

namespace {

enum class Kind : std::uint8_t { Object, Array, String, Number, True, False, Null };

// Set in an offset when the text held escapes and lies, unescaped, in the buffer of such texts
// rather than in the body.
constexpr std::uint32_t kEscaped = 0x80000000u;

// One value of the document, in 16 bytes: a large body has hundreds of thousands of values, and
// reading it and looking things up in it are bound by the memory that the table spans. The values
// are kept in document order, each object or array before its contents, so that its members are
// the entries up to its end, one after another.
struct Entry {
  std::uint32_t endKind;  // index just past this value and everything inside it, times 8, + Kind
  // Its member name inside an object: where the text begins. A name without escapes ends at the
  // body's next '"'; an escaped one is kept with its length in the four bytes before it.
  std::uint32_t name;
  std::uint32_t value;   // a string's text; a number as written; where an object or array begins
  std::uint32_t length;  // of a string's text or a number
};

Kind kindOf(const Entry& e) { return static_cast<Kind>(e.endKind & 7); }
std::uint32_t endOf(const Entry& e) { return e.endKind >> 3; }

static_assert(kReadPadding == simdjson::SIMDJSON_PADDING);

// The table of the last document read on a thread, kept for the next one: a thread reads bodies
// of about the same size one after another, and fresh memory costs a page fault for every page
// that the table fills. Up to this size.
constexpr std::size_t kMaxSpareTable = std::size_t{16} << 20;

struct SpareTable {
  std::unique_ptr<Entry[]> entries;
  std::size_t capacity = 0;
};

SpareTable& spareTable() { return perThread<SpareTable>(); }

}  // namespace

struct DocumentData {
  // The body, with simdjson's padding allocated and zeroed past its end.
  std::string source;
  std::string unescaped;
  // Left uninitialised past the last value read, so that room set aside costs nothing until
  // it is used.
  std::unique_ptr<Entry[]> entries;
  std::size_t capacity = 0;

  DocumentData() = default;
  DocumentData(const DocumentData&) = delete;
  DocumentData& operator=(const DocumentData&) = delete;
  ~DocumentData() {
    if (entries && capacity * sizeof(Entry) <= kMaxSpareTable) {
      SpareTable& spare = spareTable();
      spare.entries = std::move(entries);
      spare.capacity = capacity;
    }
  }

  const char* base(std::uint32_t offset) const {
    return (offset & kEscaped ? unescaped.data() : source.data()) + (offset & ~kEscaped);
  }
  std::string_view value(const Entry& e) const { return {base(e.value), e.length}; }
  std::string_view name(const Entry& e) const;
  bool nameIs(const Entry& e, std::string_view wanted, bool plain) const;
};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimEnd(std::string_view t) {
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool validNumber(std::string_view t) {
  std::size_t i = 0, n = t.size();
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && isDigit(t[i])) ++i;
    return i > from;
  };
  if (i < n && t[i] == '-') ++i;
  if (i < n && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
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

// The first '"' or '\\' at or after `p`, sixteen bytes at a time where SSE2 is at hand. The
// caller knows a quote lies ahead, and the body is padded past its end, so no read leaves the
// buffer.
const char* quoteOrBackslash(const char* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (;; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
    if (const int mask = _mm_movemask_epi8(hits)) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
  }
#else
  while (*p != '"' && *p != '\\') ++p;
  return p;
#endif
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `p`; stops at the first that is none, so it never reads past a string's
// closing quote.
bool hex4(const char* p, unsigned& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hexDigit(p[i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<unsigned>(d);
  }
  return true;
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

// Builds the entries from one forward walk of simdjson's On-Demand reader, checking on the way
// everything that the reader itself leaves unchecked in the values (numbers, literals,
// escapes). The walk descends one call per level of nesting, at most kMaxDepth, so its stack
// use stays small and bounded however deep a body nests.
class Builder {
 public:
  explicit Builder(DocumentData& data, std::size_t capacity) : d_(data), base_(data.source.data()) {
    reserve(capacity);
  }

  bool build(od::parser& parser) {
    od::document doc;
    if (parser.iterate(d_.source).get(doc)) return false;
    std::string_view token;
    if (doc.raw_json_token().get(token) || token.empty()) return false;
    const std::uint32_t at = offset(token.data());
    switch (token.front()) {
      case '{': {
        od::object object;
        if (doc.get_object().get(object) || !readObject(object, at, 1)) return false;
        break;
      }
      case '[': {
        od::array array;
        if (doc.get_array().get(array) || !readArray(array, at, 1)) return false;
        break;
      }
      default: {
        // A lone value: it must be all there is, up to trailing blanks.
        std::string_view rest = trimEnd(std::string_view(token.data(), d_.source.size() - at));
        const char* end = scalar(rest);
        return end == rest.data() + rest.size();
      }
    }
    // Nothing may follow the outermost object or array.
    const char* more = nullptr;
    return doc.current_location().get(more) == simdjson::OUT_OF_BOUNDS;
  }

 private:
  std::uint32_t offset(const char* p) const { return static_cast<std::uint32_t>(p - base_); }

  // The member name is set by the object once its value is read, so that the name is not
  // handed down through every call. Gives the entry's index.
  std::uint32_t add(Kind kind, std::uint32_t value = 0, std::uint32_t length = 0) {
    if (count_ == capacity_) reserve(capacity_ * 2 + 16);
    const auto index = static_cast<std::uint32_t>(count_++);
    entries_[index] = {((index + 1) << 3) | static_cast<std::uint32_t>(kind), 0, value, length};
    return index;
  }

  void reserve(std::size_t capacity) {
    std::unique_ptr<Entry[]> entries;
    SpareTable& spare = spareTable();
    if (count_ == 0 && spare.capacity >= capacity) {
      entries = std::move(spare.entries);
      capacity = spare.capacity;
      spare.capacity = 0;
    } else {
      entries = std::make_unique_for_overwrite<Entry[]>(capacity);
      std::copy_n(entries_, count_, entries.get());
    }
    d_.entries = std::move(entries);
    d_.capacity = capacity;
    entries_ = d_.entries.get();
    capacity_ = capacity;
  }

  void close(std::uint32_t entry) {
    entries_[entry].endKind =
        static_cast<std::uint32_t>(count_ << 3) | (entries_[entry].endKind & 7);
  }

  bool readObject(od::object& object, std::uint32_t at, std::size_t depth) {
    if (depth > kMaxDepth) return false;
    const std::uint32_t entry = add(Kind::Object, at);
    for (auto member : object) {
      // Used where it lies: copying it out of its result stalls on every member.
      if (member.error()) return false;
      od::field& field = member.value_unsafe();
      std::uint32_t name;
      if (!readName(field.key().raw(), name)) return false;
      const auto index = static_cast<std::uint32_t>(count_);
      if (!readValue(field.value(), depth, '}')) return false;
      entries_[index].name = name;
    }
    close(entry);
    return true;
  }

  bool readArray(od::array& array, std::uint32_t at, std::size_t depth) {
    if (depth > kMaxDepth) return false;
    const std::uint32_t entry = add(Kind::Array, at);
    for (auto element : array) {
      if (element.error() || !readValue(element.value_unsafe(), depth, ']')) return false;
    }
    close(entry);
    return true;
  }

  // A value inside a container at `depth` that ends with `closing`.
  bool readValue(od::value& value, std::size_t depth, char closing) {
    const std::string_view token = value.raw_json_token();
    if (token.empty()) return false;
    if (token.front() == '{' || token.front() == '[') return readContainer(value, token, depth);
    // Left unread by the On-Demand reader, which steps over it when the walk moves on, and
    // over whatever stray tokens follow it up to the container's end: so the token after it,
    // where the value's text ends, must be the comma or the closing bracket.
    const char next = token.data()[token.size()];
    return (next == ',' || next == closing) && scalar(trimEnd(token)) != nullptr;
  }

  bool readContainer(od::value& value, std::string_view token, std::size_t depth) {
    const std::uint32_t at = offset(token.data());
    if (token.front() == '{') {
      auto object = value.get_object();
      return !object.error() && readObject(object.value_unsafe(), at, depth + 1);
    }
    auto array = value.get_array();
    return !array.error() && readArray(array.value_unsafe(), at, depth + 1);
  }

  // A string, number or literal at the start of `token`; gives where it ends, or null when it
  // is no valid value.
  const char* scalar(std::string_view token) {
    const char* end = token.data() + token.size();
    switch (token.front()) {
      case '"': {
        const char* p = token.data() + 1;
        const char* close = quoteOrBackslash(p);
        if (*close == '"') {
          add(Kind::String, offset(p), static_cast<std::uint32_t>(close - p));
          return close + 1;
        }
        std::uint32_t at = 0;
        end = readEscaped(p, close, at);
        if (end) {
          add(Kind::String, at | kEscaped, static_cast<std::uint32_t>(d_.unescaped.size() - at));
        }
        return end;
      }
      case 't':
        return token == "true" ? (add(Kind::True), end) : nullptr;
      case 'f':
        return token == "false" ? (add(Kind::False), end) : nullptr;
      case 'n':
        return token == "null" ? (add(Kind::Null), end) : nullptr;
      default:
        if (!validNumber(token)) return nullptr;
        add(Kind::Number, offset(token.data()), static_cast<std::uint32_t>(token.size()));
        return end;
    }
  }

  // The member name whose text begins at `p` (just past its opening quote): where its text
  // lies, as Entry::name keeps it. Gives the position just past the closing quote, or null for
  // an invalid escape. The reader has already found the closing quote, and the body is padded,
  // so the scan stays inside the buffer.
  const char* readName(const char* p, std::uint32_t& out) {
    const char* end = quoteOrBackslash(p);
    if (*end == '"') {
      out = offset(p);
      return end + 1;
    }
    std::string& buffer = d_.unescaped;
    const std::size_t lengthAt = buffer.size();
    buffer.append(sizeof(std::uint32_t), '\0');
    std::uint32_t at = 0;
    end = readEscaped(p, end, at);
    if (!end) return nullptr;
    const auto length = static_cast<std::uint32_t>(buffer.size() - at);
    std::memcpy(buffer.data() + lengthAt, &length, sizeof length);
    out = at | kEscaped;
    return end;
  }

  // A string from `begin` whose first backslash is at `p`, with escapes resolved into the buffer
  // from `start` on; a lone surrogate escape reads as U+FFFD. Gives the position just past the
  // closing quote, or null for an invalid escape.
  const char* readEscaped(const char* begin, const char* p, std::uint32_t& start) {
    std::string& buffer = d_.unescaped;
    start = static_cast<std::uint32_t>(buffer.size());
    buffer.append(begin, p);
    while (*p != '"') {
      if (*p != '\\') {
        buffer += *p++;
        continue;
      }
      ++p;
      switch (*p++) {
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
          if (!hex4(p, cp)) return nullptr;
          p += 4;
          unsigned low = 0;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p[0] == '\\' && p[1] == 'u' && hex4(p + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              p += 6;
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          appendUtf8(buffer, cp);
          break;
        }
        default:
          return nullptr;
      }
    }
    return p + 1;
  }

  DocumentData& d_;
  const char* base_;
  Entry* entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Reused per thread: a parser's working buffers are costly to set up for every body.
std::optional<od::parser>& threadParserSlot() { return perThread<std::optional<od::parser>>(); }

od::parser& threadParser() {
  std::optional<od::parser>& parser = threadParserSlot();
  if (!parser) {
    parser.emplace();
    // The walk gives up past kMaxDepth; the reader's own bound must lie beyond the deepest
    // container the walk still opens, or a debug build of simdjson asserts on it. Should this
    // fail, iterate() allocates again for each body.
    const simdjson::error_code error = parser->allocate(64 * 1024, kMaxDepth + 2);
    static_cast<void>(error);
  }
  return *parser;
}

// Where the object or array that opens at `begin` ends; the body is known to be valid JSON.
std::size_t containerEnd(std::string_view s, std::size_t begin) {
  std::size_t depth = 0;
  for (std::size_t i = begin; i < s.size(); ++i) {
    switch (s[i]) {
      case '"':
        // Bounded: a body cut off inside a string must not be read past its end.
        for (++i; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\') ++i;
        }
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return s.size();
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

// Member names are short, so they are compared here eight bytes at a time rather than through
// a library call.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view DocumentData::name(const Entry& e) const {
  if (e.name & kEscaped) {
    const char* text = base(e.name);
    std::uint32_t length;
    std::memcpy(&length, text - sizeof length, sizeof length);
    return {text, length};
  }
  // Without escapes, the text runs up to the next quote.
  const char* text = source.data() + e.name;
  return {text, static_cast<std::size_t>(quoteOrBackslash(text) - text)};
}

// `plain`: `wanted` holds no '"', so that a name without escapes is `wanted` exactly when the body
// has `wanted` there followed by the name's closing quote.
bool DocumentData::nameIs(const Entry& e, std::string_view wanted, bool plain) const {
  if (!plain || (e.name & kEscaped)) return sameText(name(e), wanted);
  if (e.name + wanted.size() >= source.size()) return false;
  const char* text = source.data() + e.name;
  return text[wanted.size()] == '"' && sameText({text, wanted.size()}, wanted);
}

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
    std::string copy;
    copy.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(body);
    read(std::move(copy));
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
  if (body.size() >= kMaxBodySize) return;
  const std::size_t size = body.size();
  // Zeroed padding past the end; this moves the text only when the string lacks the room.
  body.append(simdjson::SIMDJSON_PADDING, '\0');
  body.resize(size);
  auto data = std::make_unique<DocumentData>();
  data->source = std::move(body);
  // Room for the values of a compact document, which take a dozen bytes or more each, so
  // that the table is seldom moved while it grows.
  if (Builder(*data, size / 8 + 16).build(threadParser())) data_ = std::move(data);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node Document::root() const { return data_ ? Node(data_.get(), 0) : Node(); }

void releaseThreadParser() {
  threadParserSlot().reset();
  spareTable() = {};
}

bool Node::missing() const { return data_ == nullptr; }
bool Node::isObject() const { return data_ && kindOf(data_->entries[index_]) == Kind::Object; }
bool Node::isArray() const { return data_ && kindOf(data_->entries[index_]) == Kind::Array; }
bool Node::isNull() const { return data_ && kindOf(data_->entries[index_]) == Kind::Null; }

Node Node::member(std::string_view name) const {
  if (!isObject()) return {};
  const Entry* entries = data_->entries.get();
  const bool plain = name.find('"') == std::string_view::npos;
  const std::uint32_t end = endOf(entries[index_]);
  for (std::uint32_t i = static_cast<std::uint32_t>(index_) + 1; i < end; i = endOf(entries[i])) {
    if (data_->nameIs(entries[i], name, plain)) return Node(data_, i);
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
  const Entry* entries = data_->entries.get();
  for (std::uint32_t i = static_cast<std::uint32_t>(index_) + 1; i < endOf(entries[index_]);
       i = endOf(entries[i])) {
    if (!visit(data_->name(entries[i]), Node(data_, i))) return;
  }
}

void Node::forEachElement(const std::function<bool(Node value)>& visit) const {
  if (!isArray()) return;
  const Entry* entries = data_->entries.get();
  for (std::uint32_t i = static_cast<std::uint32_t>(index_) + 1; i < endOf(entries[index_]);
       i = endOf(entries[i])) {
    if (!visit(Node(data_, i))) return;
  }
}

std::string Node::text() const {
  if (!data_) return {};
  const Entry& e = data_->entries[index_];
  switch (kindOf(e)) {
    case Kind::String:
      return std::string(data_->value(e));
    case Kind::True:
      return "true";
    case Kind::False:
      return "false";
    case Kind::Number:
      return numberText(data_->value(e));
    case Kind::Object:
    case Kind::Array: {
      std::string_view source(data_->source);
      return std::string(source.substr(e.value, containerEnd(source, e.value) - e.value));
    }
    case Kind::Null:
      break;
  }
  return {};
}

bool Node::flag() const {
  if (!data_) return false;
  const Entry& e = data_->entries[index_];
  switch (kindOf(e)) {
    case Kind::True:
      return true;
    case Kind::Number:
      return nonZero(data_->value(e));
    case Kind::String:
      return textFlag(data_->value(e));
    default:
      return false;
  }
}

}  // namespace dorrin::json
