#pragma once
// Reading the service's JSON documents: member lookup, the flag rule and reading a value as
// text. A body that is not one whole JSON document reads as missing everywhere.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin::json {

class Document;
struct DocumentData;

// A value inside a Document (or a missing one). Cheap to copy; valid while its Document lives
// (moving the Document keeps it valid).
class Node {
 public:
  Node() = default;
  bool missing() const;
  bool isObject() const;
  bool isArray() const;
  bool isNull() const;
  // First member of that exact name; missing unless this is an object.
  Node member(std::string_view name) const;
  // One member() step per "."-separated piece.
  Node path(std::string_view dotted) const;
  // Object members in document order; `visit` returns false to stop.
  void forEachMember(const std::function<bool(std::string_view name, Node value)>& visit) const;
  // Array elements in order; `visit` returns false to stop.
  void forEachElement(const std::function<bool(Node value)>& visit) const;
  // Missing or null: ""; string: its text; true/false; integer as written; other numbers in
  // shortest plain decimal; object or array: its JSON text as written.
  std::string text() const;
  // True, a non-zero number, or a string whose lower case is "1", "t" or "true".
  bool flag() const;

 private:
  friend class Document;
  Node(const DocumentData* data, std::size_t index) : data_(data), index_(index) {}
  const DocumentData* data_ = nullptr;
  std::size_t index_ = 0;
};

// Parses the body once; every lookup afterwards works on the parsed form. Never throws.
class Document {
 public:
  explicit Document(std::string_view body);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  // Missing when the body was not one whole JSON document.
  Node root() const;

 private:
  std::unique_ptr<DocumentData> data_;
};

// Many lookups of one shape answered by one scan of a body. For each query (outer, inner) the
// answer is whether the value at top.outer.inner.leaf is an object whose members `first` and
// `second` are both set by the flag rule: exactly what
//   Document(body).root().member(top).member(outer).member(inner).member(leaf)
// followed by member(first).flag() && member(second).flag() gives, first occurrences and
// unreadable bodies included. The walk scans `top`'s members once per query; this costs one pass
// over the body and one hash lookup per query.
struct PairQuery {
  std::string_view outer, inner;
};
struct FlagPairShape {
  std::string_view top, leaf, first, second;
};
std::vector<bool> scanFlagPairs(std::string_view body, const FlagPairShape& shape,
                                std::span<const PairQuery> queries);

// The flag rule for a text value: lower case exactly "1", "t" or "true".
bool textFlag(std::string_view text);

}  // namespace dorrin::json
