#pragma once
// Reading the service's JSON documents: member lookup, the flag rule and reading a value as
// text. A body that is not one whole JSON document reads as missing everywhere.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  // Object members in document order; `visit` returns false to stop. The name is valid during
  // the call.
  void forEachMember(const std::function<bool(std::string_view name, Node value)>& visit) const;
  // Array elements in order; `visit` returns false to stop.
  void forEachElement(const std::function<bool(Node value)>& visit) const;
  // Missing or null: ""; string: its text; true/false; integer as written; other numbers in
  // shortest plain decimal, or as written when no double holds them (1e400, 1e-400);
  // object or array: its JSON text as written.
  std::string text() const;
  // True, a non-zero number, or a string whose lower case is "1", "t" or "true".
  bool flag() const;

 private:
  friend class Document;
  Node(const DocumentData* data, std::size_t at, std::uint32_t container)
      : data_(data), at_(at), container_(container) {}
  template <class Visit>
  void forEachChild(Visit&& visit) const;
  const DocumentData* data_ = nullptr;
  std::size_t at_ = 0;  // where the value begins in the body
  // Of an object or array, its number in document order; of other values, the number of the
  // first object or array after it.
  std::uint32_t container_ = 0;
};

// Reads the body in one walk that checks it against JSON's grammar, and the text of its strings
// against UTF-8's rules, noting in a table that grows as it goes where each object and array
// ends (8 bytes for each of them, nothing for other values). Every lookup afterwards reads the
// checked body where it lies and steps over an object or array at once through the table. Never
// throws. Any valid JSON reads: nesting of any depth (the walk links the open objects and arrays
// through the table, so no stack grows with it), numbers of any size or precision, and strings
// with a lone surrogate escape (read as U+FFFD); a body of 4 GiB or more reads as missing. A body
// that is not valid UTF-8 is read as the WHATWG decoder reads it: each maximal invalid sequence
// becomes U+FFFD (the body is decoded, copied from its first invalid byte on, and checked again).
class Document {
 public:
  // Reads a copy of the body.
  explicit Document(std::string_view body);
  explicit Document(const char* body);
  // Takes the body over and reads it where it lies.
  explicit Document(std::string&& body);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  // Missing when the body was not one whole JSON document.
  Node root() const;

 private:
  void read(std::string&& body);
  std::unique_ptr<DocumentData> data_;
};

// The flag rule for a text value: lower case exactly "1", "t" or "true".
bool textFlag(std::string_view text);

}  // namespace dorrin::json
