#include "reservation_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>

#include "context.h"

namespace dorrin {

namespace {

constexpr int kMaxRedirectsFollowed = 9;

struct Transfer {
  std::string body;
  // Set once the headers of a final (non-1xx) response are in: a failure after that point is a
  // body cut off and is reported without the "Get <address>: " prefix.
  bool headersDone = false;
  CURL* handle = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->body.append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) transfer->headersDone = true;
  }
  return size * count;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address as a Referer: without user name and password, which must not leak to the next host.
std::string refererFor(const std::string& address) {
  auto schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos) return address;
  auto authorityStart = schemeEnd + 3;
  auto authorityEnd = address.find_first_of("/?#", authorityStart);
  auto at = address.rfind('@', authorityEnd == std::string::npos ? address.size() : authorityEnd);
  if (at == std::string::npos || at < authorityStart) return address;
  return address.substr(0, authorityStart) + address.substr(at + 1);
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The system's trusted roots plus one extra certificate file, as one in-memory bundle: libcurl's
// CA file option replaces the default bundle instead of adding to it.
bool combinedBundle(CURL* handle, const std::string& extraCaFile, std::string& bundle,
                    std::string& cause) {
  std::ifstream extra(extraCaFile, std::ios::binary);
  if (!extra) {
    cause = "cannot read CA file " + extraCaFile;
    return false;
  }
  char* systemBundle = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemBundle);
  std::ostringstream out;
  if (systemBundle != nullptr) {
    std::ifstream roots(systemBundle, std::ios::binary);
    if (roots) out << roots.rdbuf() << '\n';
  }
  out << extra.rdbuf();
  bundle = out.str();
  return true;
}

class Handle {
 public:
  Handle() : handle_(curl_easy_init()) {}
  ~Handle() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    if (headers_ != nullptr) curl_slist_free_all(headers_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  CURL* get() const { return handle_; }
  curl_slist*& headers() { return headers_; }

 private:
  CURL* handle_;
  curl_slist* headers_ = nullptr;
};

}  // namespace

void initHttp() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
#ifdef SIGPIPE
    // Handles are NOSIGNAL (fetches run on background threads), so a peer that closes early must
    // not end the process through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

FetchResult fetchDocument(const std::string& address, const FetchOptions& options) {
  initHttp();
  auto failure = [&](const std::string& cause, bool bodyCutOff) {
    FetchResult result;
    result.errors.push_back(bodyCutOff ? cause : "Get " + address + ": " + cause);
    return result;
  };

  Handle owner;
  CURL* curl = owner.get();
  if (curl == nullptr) return failure("cannot create an HTTP client", false);

  Transfer transfer;
  transfer.handle = curl;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string caBundle;

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  // Redirects are followed here, one hop at a time, to control the Referer of each hop.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy together with "no proxy for any host" turns off every proxy of the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The in-memory cookie store of this fetch: cookies of one hop go along on the later hops.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "libcurl/" LIBCURL_VERSION);
  // libcurl leaves "Connection: close" out by default; it is dropped again on HTTP/2.
  owner.headers() = curl_slist_append(nullptr, "Connection: close");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, owner.headers());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.extraCaFile.empty()) {
    std::string cause;
    if (!combinedBundle(curl, options.extraCaFile, caBundle, cause)) return failure(cause, false);
    curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

  // The time-outs bound the whole chain of redirects, not each hop.
  const auto deadline = std::chrono::steady_clock::now() + options.totalTimeout;
  std::string current = address;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      return failure("timed out after " + std::to_string(options.totalTimeout.count()) + " ms",
                     false);
    }
    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(remaining, options.connectTimeout).count()));
    transfer.body.clear();
    transfer.headersDone = false;
    errorText[0] = '\0';

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
      std::string cause = trimmed(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
      return failure(cause, transfer.headersDone);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!isRedirect(status) || location == nullptr) break;
    if (redirects == kMaxRedirectsFollowed) {
      return failure("stopped after " + std::to_string(kMaxRedirectsFollowed + 1) + " redirects",
                     false);
    }
    std::string next = location;
    // No Referer from an https page to an http one.
    bool downgrade = startsWithCaseless(current, "https:") && !startsWithCaseless(next, "https:");
    std::string referer = refererFor(current);
    curl_easy_setopt(curl, CURLOPT_REFERER, downgrade ? nullptr : referer.c_str());
    current = std::move(next);
  }

  FetchResult result;
  result.body = std::move(transfer.body);
  return result;
}

std::string availabilityAddress(std::string_view serviceBase, std::string_view productCode) {
  std::string address(serviceBase);
  address += productCode;
  address += "/availability.json";
  return address;
}

}  // namespace dorrin
