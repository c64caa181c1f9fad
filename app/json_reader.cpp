#include "json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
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
    if (a.size() >= 8 && a.size() <= 16) {
      std::uint64_t x, y, u, v;
      std::memcpy(&x, a.data(), 8);
      std::memcpy(&y, b.data(), 8);
      std::memcpy(&u, a.data() + a.size() - 8, 8);
      std::memcpy(&v, b.data() + b.size() - 8, 8);
      return x == y && u == v;
    }
    if (a.size() >= 4 && a.size() < 8) {
      std::uint32_t x, y, u, v;
      std::memcpy(&x, a.data(), 4);
      std::memcpy(&y, b.data(), 4);
      std::memcpy(&u, a.data() + a.size() - 4, 4);
      std::memcpy(&v, b.data() + b.size() - 4, 4);
      return x == y && u == v;
    }
    return a == b;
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

namespace od = simdjson::ondemand;

od::parser& threadScanParser() {
  thread_local od::parser parser;
  return parser;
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

  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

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

// The flag rule on an On-Demand value; false when the value could not be read.
bool scanFlag(od::value value, bool& set) {
  od::json_type type;
  if (value.type().get(type)) return false;
  set = false;
  switch (type) {
    case od::json_type::boolean:
      return !value.get_bool().get(set);
    case od::json_type::number: {
      double d;
      if (value.get_double().get(d)) return false;
      set = d != 0.0;
      return true;
    }
    case od::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      set = textFlag(text);
      return true;
    }
    default:
      return true;
  }
}

// Whether a part entry's `leaf` object has both flags set; false when the entry could not be
// read.
bool scanEntry(od::value entry, const FlagPairShape& shape, bool& set) {
  set = false;
  od::json_type type;
  if (entry.type().get(type)) return false;
  if (type != od::json_type::object) return true;
  od::object object;
  if (entry.get_object().get(object)) return false;
  for (auto member : object) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
    if (key != shape.leaf) continue;
    od::value leaf = field.value();
    if (leaf.type().get(type)) return false;
    if (type != od::json_type::object) return true;
    od::object flags;
    if (leaf.get_object().get(flags)) return false;
    bool haveFirst = false, haveSecond = false, first = false, second = false;
    for (auto flagMember : flags) {
      od::field flag;
      if (std::move(flagMember).get(flag) || flag.unescaped_key().get(key)) return false;
      bool isFirst = !haveFirst && key == shape.first;
      bool isSecond = !haveSecond && key == shape.second;
      if (!isFirst && !isSecond) continue;
      bool value = false;
      if (!scanFlag(flag.value(), value)) return false;
      if (isFirst) haveFirst = true, first = value;
      if (isSecond) haveSecond = true, second = value;
      if (haveFirst && haveSecond) break;
    }
    set = first && second;
    return true;
  }
  return true;
}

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

// One On-Demand scan; false when the body could not be read that way.
bool scanOnce(std::string_view body, const FlagPairShape& shape, std::span<const PairQuery> queries,
              std::vector<bool>& answers, bool& anySet) {
  QueryIndex index(queries);
  od::document doc;
  if (threadScanParser().iterate(paddedCopy(body)).get(doc)) return false;
  od::json_type type;
  if (doc.type().get(type)) return false;
  if (type != od::json_type::object) return true;  // every lookup reads missing
  od::object root;
  if (doc.get_object().get(root)) return false;
  for (auto member : root) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
    if (key != shape.top) continue;
    od::value topValue = field.value();
    if (topValue.type().get(type)) return false;
    if (type != od::json_type::object) return true;
    od::object outer;
    if (topValue.get_object().get(outer)) return false;
    std::size_t groupsLeft = index.groups_.size();
    for (auto outerMember : outer) {
      if (groupsLeft == 0) break;
      od::field outerField;
      if (std::move(outerMember).get(outerField) || outerField.unescaped_key().get(key))
        return false;
      int g = index.findGroup(key);
      if (g < 0 || index.groups_[g].seen) continue;  // not asked for, or a later duplicate
      index.groups_[g].seen = true;
      --groupsLeft;
      od::value outerValue = outerField.value();
      if (outerValue.type().get(type)) return false;
      if (type != od::json_type::object) continue;
      od::object inner;
      if (outerValue.get_object().get(inner)) return false;
      std::size_t pairsLeft = index.groups_[g].end - index.groups_[g].begin;
      for (auto innerMember : inner) {
        od::field innerField;
        if (std::move(innerMember).get(innerField) || innerField.unescaped_key().get(key))
          return false;
        int p = index.findPair(g, key);
        if (p < 0 || index.pairs_[p].seen) continue;
        index.pairs_[p].seen = true;
        bool set = false;
        if (!scanEntry(innerField.value(), shape, set)) return false;
        if (set) {
          anySet = true;
          for (int q = index.pairs_[p].firstQuery; q >= 0; q = index.nextQuery_[q]) {
            answers[q] = true;
          }
        }
        if (--pairsLeft == 0) break;
      }
    }
    return true;  // only the first occurrence of `top` counts
  }
  return true;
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
