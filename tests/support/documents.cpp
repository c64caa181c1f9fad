#include "documents.h"

#include "catalogue.h"
#include "test_server.h"
#include "watch_list.h"

namespace dorrin::testing {

std::vector<std::string> familyParts(std::string_view modelKey) {
  std::vector<std::string> parts;
  for (std::string_view option : modelOptions) {
    if (title2model(dashPiece(option, 1)) == modelKey) parts.emplace_back(dashPiece(option, 2));
  }
  return parts;
}

std::string availabilityDocument(
    std::string_view modelKey, const std::vector<std::string>& storeNumbers,
    const std::function<bool(const std::string& store, const std::string& part)>& inStock) {
  const std::vector<std::string> parts = familyParts(modelKey);
  std::string body = R"({"stores":{)";
  for (std::size_t s = 0; s < storeNumbers.size(); ++s) {
    body += (s ? "," : "") + jsonQuote(storeNumbers[s]) + ":{";
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const char* set = inStock(storeNumbers[s], parts[p]) ? "true" : "false";
      body += (p ? "," : "") + jsonQuote(parts[p]) + R"(:{"availability":{"contract":)" + set +
              R"(,"unlocked":)" + set + "}}";
    }
    body += "}";
  }
  return body + "}}";
}

}  // namespace dorrin::testing
