#include "json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace dorrin::json {

// The parsed form is simdjson's DOM tape, walked directly: one 64-bit word per value (two for a
// number), the type in the top byte, and for '{' and '[' the index just past the matching close
// in the low 32 bits; strings live unescaped and length-prefixed in a buffer beside it. This
// gives first-occurrence member lookup in document order without any copying, and a Node is
// just an index into the tape.
struct Tape {
  const std::uint64_t* words = nullptr;
  const std::uint8_t* strings = nullptr;

  explicit Tape(const simdjson::dom::document& dom)
      : words(dom.tape.get()), strings(dom.string_buf.get()) {}

  char type(std::size_t i) const { return static_cast<char>(words[i] >> 56); }
  std::uint64_t payload(std::size_t i) const { return words[i] & 0x00FFFFFFFFFFFFFFull; }
  std::size_t next(std::size_t i) const {
    switch (type(i)) {
      case '{':
      case '[':
        return static_cast<std::uint32_t>(payload(i));
      case 'l':
      case 'u':
      case 'd':
        return i + 2;
      default:
        return i + 1;
    }
  }
  std::string_view string(std::size_t i) const {
    const std::uint8_t* at = strings + payload(i);
    std::uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return {reinterpret_cast<const char*>(at + sizeof length), length};
  }
  double number(std::size_t i) const {
    switch (type(i)) {
      case 'l':
        return static_cast<double>(static_cast<std::int64_t>(words[i + 1]));
      case 'u':
        return static_cast<double>(words[i + 1]);
      default: {
        double d;
        std::memcpy(&d, &words[i + 1], sizeof d);
        return d;
      }
    }
  }
  // The value of the first member of that name, or 0 (the root entry, never a value) when the
  // entry is no object or has no such member.
  std::size_t member(std::size_t object, std::string_view name) const {
    if (type(object) != '{') return 0;
    for (std::size_t i = object + 1; type(i) != '}'; i = next(i + 1)) {
      if (sameName(string(i), name)) return i + 1;
    }
    return 0;
  }
  bool flag(std::size_t i) const {
    switch (type(i)) {
      case 't':
        return true;
      case 'l':
      case 'u':
        return words[i + 1] != 0;
      case 'd':
        return number(i) != 0.0;
      case '"':
        return textFlag(string(i));
      default:
        return false;
    }
  }

  // Name equality for the short names of the documents without a library call per
  // comparison: most candidates differ in length or in their first or last bytes.
  static bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() >= 8 && a.size() <= 16) return sameEnds<std::uint64_t>(a, b);
    if (a.size() >= 4 && a.size() < 8) return sameEnds<std::uint32_t>(a, b);
    return a == b;
  }

  // For names of one to two words of type W: the first and the last word cover every byte.
  template <class W>
  static bool sameEnds(std::string_view a, std::string_view b) {
    W x, y, u, v;
    std::memcpy(&x, a.data(), sizeof(W));
    std::memcpy(&y, b.data(), sizeof(W));
    std::memcpy(&u, a.data() + a.size() - sizeof(W), sizeof(W));
    std::memcpy(&v, b.data() + b.size() - sizeof(W), sizeof(W));
    return x == y && u == v;
  }
};

struct DocumentData {
  simdjson::padded_string source;
  simdjson::dom::document dom;
  bool valid = false;

  // Where each tape entry stands in the source, built on first need: only numbers, objects and
  // arrays read as text need it, and the monitor's lookups never do.
  mutable std::once_flag spansBuilt;
  mutable std::vector<std::uint32_t> begin, end;

  Tape tape() const { return Tape(dom); }
  char type(std::size_t i) const { return tape().type(i); }
  std::uint64_t payload(std::size_t i) const { return tape().payload(i); }
  std::string_view sourceText(std::size_t i) const {
    std::call_once(spansBuilt, [this] { buildSpans(); });
    return std::string_view(source.data() + begin[i], end[i] - begin[i]);
  }

  // Walks the source in step with the tape. The source was validated by the parse, so the walk
  // only has to find where each token starts and ends.
  void buildSpans() const {
    const std::size_t last = static_cast<std::size_t>(payload(0));  // the closing root entry
    begin.assign(last + 1, 0);
    end.assign(last + 1, 0);
    const char* s = source.data();
    const std::size_t n = source.size();
    std::size_t pos = 0;
    auto skipFill = [&] {
      while (pos < n && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r' ||
                         s[pos] == ',' || s[pos] == ':')) {
        ++pos;
      }
    };
    for (std::size_t i = 1; i < last;) {
      skipFill();
      begin[i] = static_cast<std::uint32_t>(pos);
      switch (type(i)) {
        case '{':
        case '[':
          ++pos;
          break;
        case '}':
        case ']':
          ++pos;
          end[static_cast<std::size_t>(payload(i))] = static_cast<std::uint32_t>(pos);
          break;
        case '"':
          ++pos;
          while (pos < n && s[pos] != '"') pos += s[pos] == '\\' ? 2 : 1;
          ++pos;
          break;
        default:  // numbers and literals
          while (pos < n && std::strchr(" \t\n\r,:]}", s[pos]) == nullptr) ++pos;
          break;
      }
      if (type(i) != '{' && type(i) != '[') end[i] = static_cast<std::uint32_t>(pos);
      const char t = type(i);
      i += (t == 'l' || t == 'u' || t == 'd') ? 2 : 1;
    }
  }
};

namespace {

simdjson::dom::parser& threadParser() {
  // Reused per thread: a parser's working buffers are costly to set up for every body.
  thread_local simdjson::dom::parser parser;
  return parser;
}

bool plainInteger(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string plainDecimal(double d) {
  // Shortest digits that read back as the same double, never in exponent form; the longest
  // fixed form of a double (the smallest subnormal) needs a little over 1,000 characters.
  char buffer[1100];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  if (ec != std::errc()) return {};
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
    auto data = std::make_unique<DocumentData>();
    data->source = simdjson::padded_string(body);
    data->valid = !threadParser().parse_into_document(data->dom, data->source).error();
    data_ = std::move(data);
  } catch (...) {
    // Out of memory for a huge body: it reads as missing like any other unreadable body.
    data_.reset();
  }
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node Document::root() const {
  if (!data_ || !data_->valid) return {};
  return Node(data_.get(), 1);
}

bool Node::missing() const { return data_ == nullptr; }
bool Node::isObject() const { return data_ && data_->type(index_) == '{'; }
bool Node::isArray() const { return data_ && data_->type(index_) == '['; }
bool Node::isNull() const { return data_ && data_->type(index_) == 'n'; }

Node Node::member(std::string_view name) const {
  if (!data_) return {};
  std::size_t at = data_->tape().member(index_, name);
  return at ? Node(data_, at) : Node();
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
  const Tape tape = data_->tape();
  for (std::size_t i = index_ + 1; tape.type(i) != '}'; i = tape.next(i + 1)) {
    if (!visit(tape.string(i), Node(data_, i + 1))) return;
  }
}

void Node::forEachElement(const std::function<bool(Node value)>& visit) const {
  if (!isArray()) return;
  const Tape tape = data_->tape();
  for (std::size_t i = index_ + 1; tape.type(i) != ']'; i = tape.next(i)) {
    if (!visit(Node(data_, i))) return;
  }
}

std::string Node::text() const {
  if (!data_) return {};
  const Tape tape = data_->tape();
  switch (tape.type(index_)) {
    case '"':
      return std::string(tape.string(index_));
    case 't':
      return "true";
    case 'f':
      return "false";
    case 'l':
    case 'u':
    case 'd': {
      std::string_view written = data_->sourceText(index_);
      if (plainInteger(written)) return std::string(written);
      return plainDecimal(tape.number(index_));
    }
    case '{':
    case '[':
      return std::string(data_->sourceText(index_));
    default:  // null
      return {};
  }
}

bool Node::flag() const { return data_ && data_->tape().flag(index_); }

namespace {

// The positions of a body's tokens, from simdjson's first stage. Unlike its On-Demand API,
// which this build only has in the plain scalar form, the first stage is chosen at run time and
// uses the widest vector unit of the processor. Kept per thread: its index arrays are costly to
// set up for every body.
struct Indexer {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> impl;
  std::size_t capacity = 0;
};

simdjson::internal::dom_parser_implementation* threadIndexer(std::size_t length) {
  thread_local Indexer indexer;
  if (!indexer.impl || indexer.capacity < length) {
    indexer.impl.reset();
    indexer.capacity = 0;
    // Only the first stage runs, which never looks at the depth.
    constexpr std::size_t kDepth = 64;
    const std::size_t capacity = std::max<std::size_t>(length, 4096);
    if (simdjson::get_active_implementation()->create_dom_parser_implementation(capacity, kDepth,
                                                                                indexer.impl)) {
      indexer.impl.reset();
      return nullptr;
    }
    indexer.capacity = capacity;
  }
  return indexer.impl.get();
}

// The scan needs the body followed by readable padding. A buffer kept per thread saves the
// fresh pages a new copy of a large body would cost at every pass.
struct ScanBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
};

ScanBuffer& scanBuffer() {
  thread_local ScanBuffer buffer;
  return buffer;
}

simdjson::padded_string_view paddedCopy(std::string_view body) {
  ScanBuffer& buffer = scanBuffer();
  if (buffer.capacity < body.size() + simdjson::SIMDJSON_PADDING) {
    buffer.capacity = body.size() + simdjson::SIMDJSON_PADDING;
    buffer.data = std::make_unique<char[]>(buffer.capacity);
  }
  if (!body.empty()) std::memcpy(buffer.data.get(), body.data(), body.size());
  std::memset(buffer.data.get() + body.size(), 0, simdjson::SIMDJSON_PADDING);
  return simdjson::padded_string_view(buffer.data.get(), body.size(), buffer.capacity);
}

// The queries grouped by outer name, found with one probe of an open-addressing table per name
// met in the body; within a group, the inner names are a short run compared in turn or, for a
// long run, found through a second table keyed by (group, inner name).
class QueryIndex {
 public:
  struct Group {
    std::string_view name;
    bool seen = false;
    std::uint32_t begin = 0, end = 0;  // its pairs, in pairs_
  };
  struct Pair {
    std::string_view inner;
    int group = 0;
    int firstQuery = -1;
    bool seen = false;
  };

  explicit QueryIndex(std::span<const PairQuery> queries) : nextQuery_(queries.size(), -1) {
    std::size_t capacity = 16;
    while (capacity < 2 * queries.size()) capacity *= 2;
    mask_ = capacity - 1;
    groupSlots_.assign(capacity, -1);
    pairSlots_.assign(capacity, -1);

    // Distinct (group, inner) pairs, each with its chain of queries.
    std::vector<Pair> distinct;
    distinct.reserve(queries.size());
    groups_.reserve(queries.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
      int g = insertGroup(queries[q].outer);
      std::size_t slot = pairSlot(g, queries[q].inner, distinct);
      if (pairSlots_[slot] < 0) {
        pairSlots_[slot] = static_cast<int>(distinct.size());
        distinct.push_back({queries[q].inner, g});
        ++groups_[g].end;  // a count until the runs are laid out
      }
      Pair& pair = distinct[pairSlots_[slot]];
      nextQuery_[q] = pair.firstQuery;
      pair.firstQuery = static_cast<int>(q);
    }
    // Lay each group's pairs out as one run.
    std::uint32_t at = 0;
    for (Group& g : groups_) {
      g.begin = at;
      at += g.end;
      g.end = g.begin;
    }
    pairs_.resize(distinct.size());
    for (const Pair& pair : distinct) pairs_[groups_[pair.group].end++] = pair;
    // Only long runs are looked up through the table; it now points into the runs.
    std::fill(pairSlots_.begin(), pairSlots_.end(), -1);
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const Group& g = groups_[pairs_[i].group];
      if (g.end - g.begin > kShortRun) {
        pairSlots_[pairSlot(pairs_[i].group, pairs_[i].inner, pairs_)] = static_cast<int>(i);
      }
    }
  }

  int findGroup(std::string_view name) const {
    for (std::size_t i = hash(name) & mask_;; i = (i + 1) & mask_) {
      int at = groupSlots_[i];
      if (at < 0 || Tape::sameName(groups_[at].name, name)) return at;
    }
  }

  int findPair(int group, std::string_view inner) const {
    const Group& g = groups_[group];
    if (g.end - g.begin <= kShortRun) {
      for (std::uint32_t i = g.begin; i < g.end; ++i) {
        if (Tape::sameName(pairs_[i].inner, inner)) return static_cast<int>(i);
      }
      return -1;
    }
    return pairSlots_[pairSlot(group, inner, pairs_)];
  }

  std::vector<Group> groups_;
  std::vector<Pair> pairs_;
  std::vector<int> nextQuery_;

 private:
  static constexpr std::uint32_t kShortRun = 8;

  // The names are short: their first and last eight bytes, mixed, spread them well enough, at
  // a fraction of the cost of a hash of every byte.
  static std::size_t hash(std::string_view s) {
    std::uint64_t a = 0, b = 0;
    const std::size_t n = s.size();
    if (n >= 8) {
      std::memcpy(&a, s.data(), 8);
      std::memcpy(&b, s.data() + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t x, y;
      std::memcpy(&x, s.data(), 4);
      std::memcpy(&y, s.data() + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      a = static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[n / 2]) << 8 |
          static_cast<unsigned char>(s[n - 1]) << 16;
    }
    std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b + n);
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  int insertGroup(std::string_view name) {
    for (std::size_t i = hash(name) & mask_;; i = (i + 1) & mask_) {
      int at = groupSlots_[i];
      if (at < 0) {
        groupSlots_[i] = static_cast<int>(groups_.size());
        groups_.push_back({name});
        return groupSlots_[i];
      }
      if (Tape::sameName(groups_[at].name, name)) return at;
    }
  }

  // The slot that holds (group, inner), or the empty slot where it would go.
  std::size_t pairSlot(int group, std::string_view inner, const std::vector<Pair>& in) const {
    std::size_t h = hash(inner) ^ (static_cast<std::size_t>(group) * 0x9E3779B97F4A7C15ull);
    for (std::size_t i = (h ^ (h >> 29)) & mask_;; i = (i + 1) & mask_) {
      int at = pairSlots_[i];
      if (at < 0 || (in[at].group == group && Tape::sameName(in[at].inner, inner))) return i;
    }
  }

  std::vector<int> groupSlots_, pairSlots_;
  std::size_t mask_ = 0;
};

// The body read through the first stage's index: one entry per token, that is each of
// {}[]:, the opening quote of each string and the first character of each other scalar. In a
// valid body the tokens follow the JSON grammar, so the reading below only checks what it needs
// to stay in bounds and on its way; whatever it does not expect it reports as unreadable, and
// the exact walk answers instead. On a body that is not valid JSON its answers may be anything,
// which is why a "set" answer is confirmed by a full parse.
class Tokens {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;      // unreadable
  static constexpr std::size_t kStop = SIZE_MAX - 1;  // a visit that needs nothing more

  Tokens(const char* text, std::size_t length, const std::uint32_t* at, std::size_t count)
      : s_(text),
        length_(length),
        at_(at),
        count_(count),
        escapes_(std::memchr(text, '\\', length) != nullptr) {}

  // The first character of token i; '\0' past the last.
  char operator[](std::size_t i) const { return i < count_ ? s_[at_[i]] : '\0'; }

  // The index just past the close of the container whose contents start at token i.
  std::size_t closeFrom(std::size_t i) const {
    // Strings are single tokens, so brackets inside them never show up here.
    static constexpr auto kStep = [] {
      std::array<signed char, 256> step{};
      step['{'] = step['['] = 1;
      step['}'] = step[']'] = -1;
      return step;
    }();
    auto step = [&](std::size_t k) { return kStep[static_cast<unsigned char>(s_[at_[k]])]; };
    std::ptrdiff_t depth = 1;
    // Four tokens a round, with one test: the depth moves by at most one a token, so it has
    // reached zero within the round exactly when one of the four is not positive.
    for (; i + 4 <= count_; i += 4) {
      const std::ptrdiff_t d0 = depth + step(i), d1 = d0 + step(i + 1), d2 = d1 + step(i + 2),
                           d3 = d2 + step(i + 3);
      if (((d0 - 1) | (d1 - 1) | (d2 - 1) | (d3 - 1)) < 0) {
        return i + (d0 == 0 ? 1 : d1 == 0 ? 2 : d2 == 0 ? 3 : 4);
      }
      depth = d3;
    }
    for (; i < count_; ++i) {
      depth += step(i);
      if (depth == 0) return i + 1;
    }
    return kNone;
  }

  // The index just past the value that starts at token i.
  [[gnu::always_inline]] std::size_t skip(std::size_t i) const {
    if (i >= count_) return kNone;
    const char c = s_[at_[i]];
    return c == '{' || c == '[' ? closeFrom(i + 1) : i + 1;
  }

  // The text of the string at token i; false when it holds an escape (or is no string).
  bool plainString(std::size_t i, std::string_view& out) const {
    if ((*this)[i] != '"') return false;
    const std::size_t begin = at_[i] + 1;
    std::size_t end;
    if (!escapes_) {
      // Without any backslash in the body, a string ends at the last non-blank before the next
      // token.
      end = i + 1 < count_ ? at_[i + 1] : length_;
      while (end > begin && blank(s_[end - 1])) --end;
      if (end <= begin || s_[end - 1] != '"') return false;
      --end;
    } else {
      end = begin;
      while (end < length_ && s_[end] != '"') {
        if (s_[end] == '\\') return false;
        ++end;
      }
      if (end >= length_) return false;
    }
    out = std::string_view(s_ + begin, end - begin);
    return true;
  }

  // The flag rule on the value at token i; false when it cannot be told here.
  bool flag(std::size_t i, bool& set) const {
    set = false;
    switch ((*this)[i]) {
      case 't':
        set = true;
        return true;
      case 'f':
      case 'n':
      case '{':
      case '[':
        return true;
      case '"': {
        std::string_view text;
        if (!plainString(i, text)) return false;
        set = textFlag(text);
        return true;
      }
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return numberFlag(at_[i], set);
      default:
        return false;
    }
  }

  // Calls visit(name, value index) for each member of the object at token `open`, in order.
  // visit returns the index just past the value, kStop to end early, or kNone. Returns the
  // index just past the object, kStop or kNone.
  template <class Visit>
  std::size_t members(std::size_t open, Visit&& visit) const {
    std::size_t i = open + 1;
    if ((*this)[i] == '}') return i + 1;
    for (;;) {
      std::string_view name;
      if (!plainString(i, name) || (*this)[i + 1] != ':') return kNone;
      const std::size_t after = visit(name, i + 2);
      if (after >= kStop) return after;
      const char c = (*this)[after];
      if (c == '}') return after + 1;
      if (c != ',') return kNone;
      i = after + 1;
    }
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // A number is zero exactly when its digits before any exponent are; a non-zero one is told
  // here only when it is short and has no exponent, so that it cannot round to zero. (One too
  // large for the parser makes the body invalid, which the confirming parse catches.)
  bool numberFlag(std::size_t p, bool& set) const {
    bool nonZero = false;
    const std::size_t begin = p;
    for (; p < length_; ++p) {
      const char c = s_[p];
      if (c >= '1' && c <= '9') {
        nonZero = true;
      } else if (c == 'e' || c == 'E') {
        if (nonZero) return false;
        break;
      } else if (c != '0' && c != '.' && c != '-') {
        break;
      }
    }
    if (nonZero && p - begin > 30) return false;
    set = nonZero;
    return true;
  }

  const char* s_;
  std::size_t length_;
  const std::uint32_t* at_;
  std::size_t count_;
  bool escapes_;
};

// The member-by-member walk, for bodies the scan could not read.
std::vector<bool> walkFlagPairs(std::string_view body, const FlagPairShape& shape,
                                std::span<const PairQuery> queries) {
  std::vector<bool> answers(queries.size(), false);
  Document doc(body);
  Node top = doc.root().member(shape.top);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    Node leaf = top.member(queries[q].outer).member(queries[q].inner).member(shape.leaf);
    answers[q] = leaf.member(shape.first).flag() && leaf.member(shape.second).flag();
  }
  return answers;
}

// One reading of the body's token index; false when the body could not be read that way.
bool scanOnce(std::string_view body, const FlagPairShape& shape, std::span<const PairQuery> queries,
              std::vector<bool>& answers, bool& anySet) {
  if (body.size() > simdjson::SIMDJSON_MAXSIZE_BYTES) return false;
  simdjson::internal::dom_parser_implementation* indexer = threadIndexer(body.size());
  if (!indexer) return false;
  const simdjson::padded_string_view padded = paddedCopy(body);
  const auto* text = reinterpret_cast<const std::uint8_t*>(padded.data());
  if (indexer->stage1(text, body.size(), simdjson::stage1_mode::regular)) return false;
  const Tokens t(padded.data(), body.size(), indexer->structural_indexes.get(),
                 indexer->n_structural_indexes);
  QueryIndex index(queries);
  using std::size_t;
  constexpr size_t kNone = Tokens::kNone, kStop = Tokens::kStop;

  // Both flags of the `leaf` object at token i.
  auto leafSet = [&](size_t i, bool& set) {
    set = false;
    if (t[i] != '{') return true;
    bool haveFirst = false, haveSecond = false, first = false, second = false;
    size_t end = t.members(i, [&](std::string_view name, size_t value) {
      const bool isFirst = !haveFirst && Tape::sameName(name, shape.first);
      const bool isSecond = !haveSecond && Tape::sameName(name, shape.second);
      if (!isFirst && !isSecond) return t.skip(value);
      bool v = false;
      if (!t.flag(value, v)) return kNone;
      if (isFirst) haveFirst = true, first = v;
      if (isSecond) haveSecond = true, second = v;
      return haveFirst && haveSecond ? kStop : t.skip(value);
    });
    if (end == kNone) return false;
    set = first && second;
    return true;
  };
  // Whether the part entry at token i has both flags set.
  auto entrySet = [&](size_t i, bool& set) {
    set = false;
    if (t[i] != '{') return true;
    bool ok = true;
    size_t end = t.members(i, [&](std::string_view name, size_t value) {
      if (!Tape::sameName(name, shape.leaf)) return t.skip(value);
      ok = leafSet(value, set);
      return kStop;  // only the first occurrence counts
    });
    return ok && end != kNone;
  };
  // The parts of a store asked for, at token i; returns the index just past them.
  auto store = [&](int g, size_t i) {
    if (t[i] != '{') return t.skip(i);
    std::size_t pairsLeft = index.groups_[g].end - index.groups_[g].begin;
    return t.members(i, [&](std::string_view name, size_t value) {
      int p = index.findPair(g, name);
      if (p < 0 || index.pairs_[p].seen) return t.skip(value);
      index.pairs_[p].seen = true;
      bool set = false;
      if (!entrySet(value, set)) return kNone;
      if (set) {
        anySet = true;
        for (int q = index.pairs_[p].firstQuery; q >= 0; q = index.nextQuery_[q]) answers[q] = true;
      }
      const size_t after = t.skip(value);
      if (--pairsLeft > 0 || after == kNone) return after;
      // Nothing more asked of this store: on to its close without reading names.
      const size_t close = t.closeFrom(after);
      return close == kNone ? kNone : close - 1;
    });
  };

  if (t[0] != '{') return true;  // every lookup reads missing
  size_t end = t.members(0, [&](std::string_view name, size_t value) {
    if (!Tape::sameName(name, shape.top)) return t.skip(value);
    if (t[value] != '{') return kStop;
    std::size_t groupsLeft = index.groups_.size();
    size_t storesEnd = t.members(value, [&](std::string_view name, size_t parts) {
      if (groupsLeft == 0) return kStop;
      int g = index.findGroup(name);
      if (g < 0 || index.groups_[g].seen) return t.skip(parts);  // a later duplicate
      index.groups_[g].seen = true;
      --groupsLeft;
      return store(g, parts);
    });
    return storesEnd == kNone ? kNone : kStop;  // only the first occurrence of `top` counts
  });
  return end != kNone;
}

}  // namespace

std::vector<bool> scanFlagPairs(std::string_view body, const FlagPairShape& shape,
                                std::span<const PairQuery> queries) {
  try {
    std::vector<bool> answers(queries.size(), false);
    bool anySet = false;
    if (!scanOnce(body, shape, queries, answers, anySet))
      return walkFlagPairs(body, shape, queries);
    // The scan reads only what it needs and so does not see every fault of a body. A body that
    // is not one whole JSON document answers "not set" everywhere, which is also what an
    // all-unset scan says; so only a scan that found a set pair has to be confirmed.
    if (anySet && Document(body).root().missing()) return std::vector<bool>(queries.size(), false);
    return answers;
  } catch (...) {
    return std::vector<bool>(queries.size(), false);
  }
}

}  // namespace dorrin::json
