#include "reservation_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "context.h"
#include "json_reader.h"
#include "per_thread.h"

namespace dorrin {

namespace {

constexpr int kMaxRedirectsFollowed = 9;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The body is kept in pieces of this size. Growing one string by doubling keeps the old and the
// new copy alive together (and an allocator may keep the old one resident for a while); pieces
// never copy what came before, so an endless body holds at most the bound plus one piece.
constexpr std::size_t kPiece = kMiB;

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

  // The whole body; each piece is released as soon as it is copied. With room for the reader's
  // padding, so that it reads the body where it lies.
  std::string body() {
    if (pieces.size() == 1) return std::move(pieces[0]);
    std::string out;
    out.reserve(size + json::kReadPadding);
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
  while (length > 0) {
    if (transfer->pieces.empty() || transfer->pieces.back().size() == kPiece) {
      transfer->pieces.emplace_back();
      // The first piece grows with the body, as most bodies are small; later ones take their
      // full size at once.
      if (transfer->pieces.size() > 1) transfer->pieces.back().reserve(kPiece);
    }
    std::string& piece = transfer->pieces.back();
    std::size_t take = std::min(length, kPiece - piece.size());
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

// A file's modification time and size, to tell that it changed; a file that cannot be seen
// gives the same stamp each time.
struct FileStamp {
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
  std::error_code ignored;
  return {std::filesystem::last_write_time(path, ignored),
          std::filesystem::file_size(path, ignored)};
}

std::optional<std::string> contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `content` as `path` in one step: a reader, in this process or another, sees the old
// file or the new one, never part of either. The file gets the permissions of `like`.
bool replaceFile(const std::string& path, const std::string& content, const std::string& like) {
  namespace fs = std::filesystem;
  std::string temporary;
  try {
    std::random_device random;
    temporary = path + "." + std::to_string(random()) + std::to_string(random()) + ".tmp";
  } catch (const std::exception&) {
    return false;
  }
  std::error_code error;
  const fs::perms permissions = fs::status(like, error).permissions();
  if (error) return false;
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (out) fs::permissions(temporary, permissions, error);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (out && !error) fs::rename(temporary, path, error);
  if (!out || error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

// The CA file for the system's trusted roots plus an extra CA file. libcurl's CA file option
// replaces the default bundle instead of adding to it, so the two are written as one file beside
// the extra one, which is as trusted as the extra file itself: as a file, unlike a bundle handed
// over in memory, its roots are cached like any CA file's rather than parsed at every fetch. It is
// written once, and again once either part has changed, so that a change is seen after the
// roots' time-out as with any CA file. The extra file is small and read each time; the system's
// bundle is large and only looked at. "" with `cause` set when it cannot be had.
std::string caFileWithExtra(CURL* handle, const std::string& extraCaFile, std::string& cause) {
  std::optional<std::string> extra = contentOf(extraCaFile);
  if (!extra) {
    cause = "cannot read CA file " + extraCaFile;
    return "";
  }
  char* systemBundle = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemBundle);
  // A backend without a bundle of its own (Schannel) trusts the extra file alone.
  if (systemBundle == nullptr) return extraCaFile;

  struct Written {
    std::string extra;
    FileStamp roots;
  };
  struct State {
    std::mutex mutex;  // one writer at a time; fetches of other threads wait for the file
    std::map<std::string, Written> written;  // by extra CA file
  };
  static State& state = *new State;  // never destroyed: detached tasks fetch until the end
  const std::string combined = extraCaFile + ".with-system-roots";
  const FileStamp roots = stampOf(systemBundle);
  std::lock_guard lock(state.mutex);
  const auto known = state.written.find(extraCaFile);
  if (known != state.written.end() && known->second.extra == *extra &&
      known->second.roots == roots) {
    return combined;
  }
  std::string content = contentOf(systemBundle).value_or("");
  if (!content.empty()) content += '\n';
  content += *extra;
  if (!replaceFile(combined, content, extraCaFile)) {
    cause = "cannot write CA file " + combined;
    return "";
  }
  state.written[extraCaFile] = {std::move(*extra), roots};
  return combined;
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

// A multi handle that a thread done fetching handed over, roots cache and all, for the next
// thread that fetches without one of its own. One at most.
struct HandedOver {
  std::mutex mutex;
  CURLM* multi = nullptr;
};
HandedOver& handedOver() {
  static HandedOver& slot = *new HandedOver;  // never destroyed: detached tasks fetch until the end
  return slot;
}

// Reading the trusted roots costs tens of milliseconds of CPU for the system's bundle, so each
// thread keeps one multi handle, which holds libcurl's cache of them; every fetch still adds an
// easy handle of its own and forbids everything else that a multi handle would share (see
// fetchDocument). A multi handle must not be used by two threads at once, hence one per thread;
// passed from one thread to the next under a lock, it is never in two threads' hands.
class ThreadMulti {
 public:
  ThreadMulti() = default;
  ~ThreadMulti() { release(); }
  ThreadMulti(const ThreadMulti&) = delete;
  ThreadMulti& operator=(const ThreadMulti&) = delete;
  // Made at the first fetch after a release, so that a thread done with fetching holds nothing;
  // a handle handed over is taken first.
  CURLM* get() {
    if (multi_ == nullptr) {
      HandedOver& slot = handedOver();
      std::lock_guard lock(slot.mutex);
      multi_ = std::exchange(slot.multi, nullptr);
    }
    if (multi_ == nullptr) multi_ = curl_multi_init();
    return multi_;
  }
  void release() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }
  void handOver() {
    if (multi_ == nullptr) return;
    HandedOver& slot = handedOver();
    {
      std::lock_guard lock(slot.mutex);
      if (slot.multi == nullptr) slot.multi = std::exchange(multi_, nullptr);
    }
    release();  // one is waiting already
  }

 private:
  CURLM* multi_ = nullptr;
};

ThreadMulti& threadMulti() { return perThread<ThreadMulti>(); }

// curl_easy_perform through the thread's multi handle.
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

void releaseThreadHttpState() { threadMulti().release(); }

void handOverThreadHttpState() { threadMulti().handOver(); }

FetchResult fetchDocument(const std::string& address, const FetchOptions& options) {
  initHttp();
  auto failure = [&](const std::string& cause, bool bodyCutOff) {
    FetchResult result;
    result.errors.push_back(bodyCutOff ? cause : "Get " + address + ": " + cause);
    return result;
  };

  CURLM* multi = threadMulti().get();
  Client client;
  CURL* curl = client.get();
  if (curl == nullptr || multi == nullptr) return failure("cannot create an HTTP client", false);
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
  // Nothing but the trusted roots passes from one fetch to the next through the thread's multi
  // handle: the connection is closed after the one request, no TLS session is resumed and no
  // DNS answer is reused.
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
  if (!options.extraCaFile.empty()) {
    std::string cause;
    const std::string caFile = caFileWithExtra(curl, options.extraCaFile, cause);
    if (caFile.empty()) return failure(cause, false);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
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

    CURLcode code = perform(multi, curl);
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

std::string availabilityAddress(std::string_view serviceBase, std::string_view productCode) {
  std::string address(serviceBase);
  address += productCode;
  address += "/availability.json";
  return address;
}

}  // namespace dorrin
