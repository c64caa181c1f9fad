/*
 * Builds availability JSON from the catalogue's options and installs it as routes on a test
 * server. A family's parts are picked first, then a predicate is asked once for each store and
 * part while the body is appended in order. The stress helpers supply that predicate, the routes
 * and a runtime whose browser starts end in a recorder guarded by one mutex.
 */
#include "documents.h"

#include <algorithm>

#include "catalogue.h"
#include "context.h"
#include "test_server.h"
#include "watch_list.h"

namespace dorrin::testing {

std::vector<std::string> familyParts(std::string_view modelKey) {
  std::vector<std::string> parts;
  for (std::string_view option : modelOptions) {
    // Piece 1 of an option yields the key to compare and piece 2 the part. A key that matches no
    // option gives an empty list, and its documents then hold stores without parts.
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
    // Appended piece by piece: a separator prepended to a temporary string sets off a false
    // -Wrestrict of MinGW-w64's GCC 12.
    body += s ? "," : "";
    body += jsonQuote(storeNumbers[s]) + ":{";
    for (std::size_t p = 0; p < parts.size(); ++p) {
      // One answer fills both flags, so "contract" and "unlocked" never differ in these documents.
      const char* set = inStock(storeNumbers[s], parts[p]) ? "true" : "false";
      body += p ? "," : "";
      body += jsonQuote(parts[p]) + R"(:{"availability":{"contract":)" + set + R"(,"unlocked":)" +
              set + "}}";
    }
    body += "}";
  }
  return body + "}}";
}

std::string availabilityPath(std::string_view modelKey) {
  return std::string(kServicePath) + productCode(modelKey) + "/availability.json";
}

std::string stressFamilyDocument(std::string_view modelKey, bool inStock) {
  const std::vector<std::string> parts = familyParts(modelKey);
  return availabilityDocument(
      modelKey, kStressStoreNumbers, [&](const std::string& store, const std::string& part) {
        // The position in catalogue order decides: of seven parts, those at 0, 3 and 6 are in
        // stock, and only at R320.
        auto index = std::find(parts.begin(), parts.end(), part) - parts.begin();
        return inStock && store == kStressStoreNumbers[1] && index % 3 == 0;
      });
}

void serveStressFamilies(TestServer& server) {
  for (const char* modelKey : {"iphone12mini", "iphone12", "iphone12pro"}) {
    server.setRoute(
        availabilityPath(modelKey),
        Response::ok(stressFamilyDocument(modelKey, modelKey != std::string_view("iphone12mini"))));
  }
  server.setRoute(availabilityPath("iphone12promax"),
                  Response::withStatus(503, "<html>Service Unavailable</html>"));
}

bool StressOpener::start(const std::string& link) {
  std::lock_guard lock(mutex_);
  links_.push_back(link);
  // The link is stored before the outcome is chosen, so links() also holds the failed starts: the
  // 5th, the 10th and so on.
  return links_.size() % 5 != 0;
}

std::vector<std::string> StressOpener::links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

Runtime stressRuntime(const TestServer& server, StressOpener& opener) {
  FetchOptions options = server.fetchOptions();
  options.totalTimeout = std::chrono::seconds(20);
  Runtime runtime = defaultRuntime(server.origin(), options);
  // Holds the opener by reference, so it must outlive the runtime and every copy of it.
  runtime.startBrowser = [&opener](const std::string& link) { return opener.start(link); };
  return runtime;
}

}  // namespace dorrin::testing
