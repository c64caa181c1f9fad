#include "reservation_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <utility>

#include "memory_policy.h"

namespace dorrin {

namespace {

constexpr int kMaxRedirectsFollowed = 9;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The body is kept in pieces: the first grows with the body up to kFirstPiece, as most bodies are
// small, and each later one takes kPiece at once. Growing one string by doubling keeps the old and
// the new copy alive together; pieces never copy what came before, so an endless body holds at
// most the bound plus one piece. A later piece is large enough to be mapped on its own (see
// memory_policy.h), so that a large body which is never read, being cut off or over the bound,
// goes back to the system as it is freed.
constexpr std::size_t kFirstPiece = kMiB;
constexpr std::size_t kPiece = kLargeBody;

struct Transfer {
  std::vector<std::string> pieces;
  std::size_t size = 0;
  std::size_t limit = 0;
  bool tooLarge = false;
  // Set once the headers of a final (non-1xx) response are in: a failure after that point is a
  // body cut off and is reported without the "Get <address>: " prefix.
  bool headersDone = false;
  CURL* handle = nullptr;

  void clear() {
    pieces.clear();
    size = 0;
    tooLarge = false;
    headersDone = false;
  }

  // The whole body; each piece is released as soon as it is copied.
  std::string body() {
    if (pieces.size() == 1) return std::move(pieces[0]);
    std::string out;
    out.reserve(size);
    for (auto& piece : pieces) {
      out += piece;
      std::string().swap(piece);
    }
    return out;
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (length > transfer->limit - transfer->size) {
    transfer->tooLarge = true;
    return 0;  // a short count ends the transfer
  }
  transfer->size += length;
  auto& pieces = transfer->pieces;
  // How large the last piece may grow.
  auto full = [&] { return pieces.size() == 1 ? kFirstPiece : kPiece; };
  while (length > 0) {
    if (pieces.empty() || pieces.back().size() == full()) {
      pieces.emplace_back();
      if (pieces.size() > 1) pieces.back().reserve(kPiece);
    }
    std::string& piece = pieces.back();
    std::size_t take = std::min(length, full() - piece.size());
    piece.append(data, take);
    data += take;
    length -= take;
  }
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

// The address as a Referer: without user name and password, which must not leak to the next
// host, and without the fragment (RFC 9110). Parsed by libcurl itself, so that it reads the
// address exactly as the request did; "" when it cannot, and then no Referer goes along.
std::string refererFor(const std::string& address) {
  CURLU* url = curl_url();
  if (url == nullptr) return "";
  std::string referer;
  char* text = nullptr;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    referer = text;
  }
  curl_free(text);
  curl_url_cleanup(url);
  return referer;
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

// One fetch's client with everything libcurl holds a pointer to. The handle is cleaned up in
// the destructor's body, before any member it points into is destroyed.
class Client {
 public:
  Client() : handle_(curl_easy_init()) { transfer.handle = handle_; }
  ~Client() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    curl_slist_free_all(headers);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  CURL* get() const { return handle_; }

  char errorText[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  curl_slist* headers = nullptr;

 private:
  CURL* handle_;
};

// Idle multi handles, each holding libcurl's cache of the trusted roots that it has read:
// reading the system's bundle costs tens of milliseconds of CPU, so a fetch takes an idle handle
// rather than make one, whichever thread it runs on. A multi handle serves one fetch at a time;
// the fetch adds an easy handle of its own and forbids everything else that a multi handle would
// share (see fetchDocument). There are as many as fetches have run at once, up to kKept idle.
class MultiPool {
 public:
  MultiPool() { idle_.reserve(kKept); }
  CURLM* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURLM* multi = idle_.back();  // the last one used, whose roots are freshest
        idle_.pop_back();
        return multi;
      }
    }
    return curl_multi_init();
  }
  void give(CURLM* multi) {
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kKept) {
        idle_.push_back(multi);
        return;
      }
    }
    curl_multi_cleanup(multi);
  }

 private:
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::vector<CURLM*> idle_;
};

// One fetch's multi handle, back to the pool when the fetch ends.
class PooledMulti {
 public:
  PooledMulti() : multi_(pool().take()) {}
  ~PooledMulti() {
    if (multi_ != nullptr) pool().give(multi_);
  }
  PooledMulti(const PooledMulti&) = delete;
  PooledMulti& operator=(const PooledMulti&) = delete;
  CURLM* get() const { return multi_; }

 private:
  static MultiPool& pool() {
    static MultiPool& pool = *new MultiPool;  // never destroyed: detached tasks fetch until the end
    return pool;
  }
  CURLM* multi_;
};

// curl_easy_perform through a multi handle.
CURLcode perform(CURLM* multi, CURL* easy) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_RECV_ERROR;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // The transfer's own time-outs bound this wait.
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// "libcurl/<version>" of the library actually loaded, which may be newer than the headers.
const std::string& userAgent() {
  static const std::string agent =
      std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  return agent;
}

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

  const PooledMulti multi;
  Client client;
  CURL* curl = client.get();
  if (curl == nullptr || multi.get() == nullptr)
    return failure("cannot create an HTTP client", false);
  Transfer& transfer = client.transfer;
  transfer.limit = options.maxBodyMiB * kMiB;

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, client.errorText);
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
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent().c_str());
  // libcurl adds "Accept: */*" unless told not to, and leaves "Connection: close" out; the
  // latter is dropped again on HTTP/2.
  for (const char* header : {"Accept:", "Connection: close"}) {
    if (curl_slist* longer = curl_slist_append(client.headers, header)) client.headers = longer;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, client.headers);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Nothing but the trusted roots passes from one fetch to the next through a multi handle: the
  // connection is closed after the one request, no TLS session is resumed and no DNS answer is
  // reused.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Schannel (the only backend that reads this) checks revocation too; when the CRL or OCSP
  // server cannot be reached it would fail the handshake, which a filtering network or a captive
  // portal turns into a program that never starts. A certificate known to be revoked is still
  // refused, as browsers do.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  // libcurl caches roots read from a CA file only, so a default CA directory (Debian's
  // /etc/ssl/certs, which holds the same roots as the bundle) is left out. Backends without
  // one (Schannel reads the Windows certificate store) report none and are left alone.
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT,
                   static_cast<long>(options.rootsCacheTimeout.count()));
  char* defaultCaPath = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &defaultCaPath) == CURLE_OK &&
      defaultCaPath != nullptr) {
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  if (!options.caFile.empty()) {
    if (!std::ifstream(options.caFile, std::ios::binary)) {
      return failure("cannot read CA file " + options.caFile, false);
    }
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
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
    transfer.clear();
    client.errorText[0] = '\0';

    CURLcode code = perform(multi.get(), curl);
    if (transfer.tooLarge) {
      return failure("body larger than " + std::to_string(options.maxBodyMiB) + " MiB", true);
    }
    if (code != CURLE_OK) {
      std::string cause =
          trimmed(client.errorText[0] != '\0' ? client.errorText : curl_easy_strerror(code));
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
    std::string referer = downgrade ? "" : refererFor(current);
    curl_easy_setopt(curl, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
    current = std::move(next);
  }

  FetchResult result;
  result.body = transfer.body();
  return result;
}

std::string serviceBaseOf(std::string_view serviceOrigin) {
  return std::string(serviceOrigin) + std::string(kServicePath);
}

std::string storeDocumentAddress(std::string_view serviceBase) {
  return std::string(serviceBase) + "A/stores.json";
}

std::string availabilityAddress(std::string_view serviceBase, std::string_view productCode) {
  std::string address(serviceBase);
  address += productCode;
  address += "/availability.json";
  return address;
}

}  // namespace dorrin
