/*
 * Builds JSON bodies whose bulk comes before "stores", with `stores` inserted verbatim, so it must
 * itself be valid JSON.
 */
#include "filler_documents.h"

namespace dorrin::testing {

const char* fillerName(Filler filler) {
  switch (filler) {
    case Filler::TinyValues:
      return "tiny values";
    case Filler::Nested:
      return "nested";
    case Filler::EscapedText:
      return "escaped text";
  }
  return "?";
}

std::string withFiller(Filler filler, std::size_t bytes, std::string_view stores) {
  std::string body;
  body.reserve(bytes + stores.size() + 32);
  body += R"({"x":)";
  switch (filler) {
    case Filler::TinyValues:
      // The size includes the opening: for 10 bytes, the 7 so far grow to 9, then 11, before the
      // bracket closes.
      body += "[0";
      while (body.size() < bytes) body += ",0";
      body += ']';
      break;
    case Filler::Nested:
      body.append(bytes / 2, '[');
      body.append(bytes / 2, ']');
      break;
    case Filler::EscapedText: {
      // A raw string, so the backslashes reach the body for its reader to decode.
      constexpr std::string_view kEscapes = R"(\n\u00e9\"\\\/\ud83d\ude00)";
      body += '"';
      while (body.size() < bytes) body += kEscapes;
      body += '"';
      break;
    }
  }
  body += R"(,"stores":)";
  body += stores;
  body += '}';
  return body;
}

}  // namespace dorrin::testing
