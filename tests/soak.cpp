// The long run (`make soak`, not part of the test suite): many monitor passes back to back with
// real HTTPS fetches from the local test service, the documents changing at every pass (stock
// coming and going, stores added and removed, bodies cut off, error pages, the odd 503), the
// watch list edited through the window's own controls between passes, and every label text
// handed to a real window through the toolkit's queue.
//
// Passes when nothing crashes, every match opens exactly one page, the window shows exactly what
// each pass set, and the resident memory at the end is within a bound of what it was after the
// warm-up. Linked with LeakSanitizer (or built in the asan preset), a leak fails the run at exit.
//
//   soak [--passes N] [--warmup N] [--rss-slack-kb N] [--seed N]

#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "catalogue.h"
#include "code_page_finder.h"
#include "documents.h"
#include "list_label.h"
#include "main.h"
#include "monitor.h"
#include "store_directory.h"
#include "test_server.h"
#include "theme.h"
#include "watch_list.h"

using namespace dorrin;
using dorrin::testing::Response;

namespace {

struct Settings {
  long passes = 10000;
  long warmup = 500;
  long rssSlackKb = 2048;
  unsigned seed = 1;
};

long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What a family's document is at one pass.
enum class Kind { Stock, Gzip, Cut, ErrorPage, Unavailable, NotJson, Truncated };

struct FamilyState {
  Kind kind = Kind::Stock;
  std::vector<std::string> stores;                      // present in the document
  std::set<std::pair<std::string, std::string>> stock;  // (store, part) with both flags
  bool readable() const { return kind == Kind::Stock || kind == Kind::Gzip; }
};

class Soak {
 public:
  Soak(const Settings& settings, testing::TestServer& server)
      : settings_(settings), server_(server), rng_(settings.seed) {
    for (int i = 0; i < 40; ++i) storePool_.push_back("R" + std::to_string(300 + i * 7));
    std::string doc = R"({"stores":[)";
    for (std::size_t i = 0; i < storePool_.size(); ++i) {
      doc += (i ? "," : "") + std::string(R"({"storeNumber":")") + storePool_[i] +
             R"(","city":"城市)" + std::to_string(i % 9) + R"(","storeName":"门店)" +
             std::to_string(i) + "\"}";
    }
    server_.setRoute(std::string(kServicePath) + "A/stores.json", Response::ok(doc + "]}"));
    for (auto key : kModelKeys) families_[std::string(key)] = {};

    ctx_.runtime = defaultRuntime(server_.origin(), server_.fetchOptions());
    ctx_.runtime.sleep = [](std::chrono::milliseconds) {};  // passes back to back
    ctx_.runtime.now = [this] { return clock_; };
    ctx_.runtime.log = [](const std::string&) {};
    ctx_.runtime.startBrowser = [this](const std::string& link) {
      std::lock_guard lock(mutex_);
      opened_.push_back(link);
      return true;
    };
    auto fetch = ctx_.runtime.fetch;
    ctx_.runtime.fetch = [this, fetch](const std::string& address) {
      FetchResult result = fetch(address);
      ++fetches_;
      if (!result.errors.empty()) ++failedFetches_;
      return result;
    };
  }

  // Runs on the main thread: builds the window, runs the passes on a task of their own, and
  // returns the process's exit status.
  int run() {
    window_ = std::make_unique<MainWindow>(ctx_, registerCode);
    window_->buildControls(stores(ctx_));
    window_->show();
    if (window_->findChild<QComboBox*>("storeBox")->count() != int(storePool_.size())) {
      std::fprintf(stderr, "soak: the store drop-down is not the store document\n");
      return 1;
    }
    std::thread monitor([this] { monitorTask(); });
    QApplication::exec();
    monitor.join();
    window_.reset();
    return report();
  }

 private:
  // On the GUI thread, from the monitor task, waiting for it: everything the window was handed
  // before is shown by then, since the toolkit delivers one thread's queued calls in order.
  template <typename F>
  void onWindow(F&& f) {
    QMetaObject::invokeMethod(window_.get(), std::forward<F>(f), Qt::BlockingQueuedConnection);
  }

  QComboBox* box(const char* name) const { return window_->findChild<QComboBox*>(name); }
  void click(const char* name) const { window_->findChild<QPushButton*>(name)->click(); }
  QString text(const char* name) const {
    if (auto* list = window_->findChild<ListLabel*>(name)) return list->text();
    return window_->findChild<QLabel*>(name)->text();
  }
  static void choose(QComboBox* box, int row) {
    box->setCurrentIndex(row);
    emit box->textActivated(box->itemText(row));
  }

  bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng_) < p; }

  // The user between two passes: adds a watch or two, now and then clears the list or changes
  // the quantity, and presses Start.
  void editWatches() {
    onWindow([this] {
      if (chance(0.03) || ctx_.watchList.snapshot()->size() >= 14) click("clearButton");
      if (chance(0.05)) choose(box("quantityBox"), int(rng_() % 2));
      int adds = chance(0.5) ? int(rng_() % 3) : 0;
      if (ctx_.watchList.empty()) adds = std::max(adds, 1);
      for (int i = 0; i < adds; ++i) {
        choose(box("storeBox"), int(rng_() % storePool_.size()));
        choose(box("modelBox"), int(rng_() % modelOptions.size()));
        click("addButton");
      }
      click("startButton");
    });
  }

  // New documents for every family: stores come and go, stock comes and goes (biased towards
  // the watched pairs, so that matches happen), and now and then a body that fails.
  void changeDocuments(const WatchTable& watches) {
    for (auto& [family, state] : families_) {
      double r = std::uniform_real_distribution<>(0, 1)(rng_);
      state.kind = r < 0.03   ? Kind::Cut
                   : r < 0.05 ? Kind::Unavailable
                   : r < 0.06 ? Kind::ErrorPage
                   : r < 0.07 ? Kind::NotJson
                   : r < 0.08 ? Kind::Truncated
                   : r < 0.20 ? Kind::Gzip
                              : Kind::Stock;
      state.stores.clear();
      for (const auto& s : storePool_) {
        if (chance(0.8)) state.stores.push_back(s);
      }
      std::shuffle(state.stores.begin(), state.stores.end(), rng_);
      state.stock.clear();
      for (const auto& w : watches) {
        if (title2model(w.label) == family && chance(0.02)) {
          std::string_view key = w.key;
          state.stock.emplace(key.substr(0, key.find('.')), key.substr(key.find('.') + 1));
        }
      }
      const std::vector<std::string> parts = testing::familyParts(family);
      for (int i = 0; i < 3; ++i) {
        state.stock.emplace(storePool_[rng_() % storePool_.size()], parts[rng_() % parts.size()]);
      }
      std::string body = testing::availabilityDocument(
          family, state.stores, [&state](const std::string& store, const std::string& part) {
            return state.stock.count({store, part}) > 0;
          });
      Response response = Response::ok(body);
      switch (state.kind) {
        case Kind::Gzip:
          response.gzip = true;
          break;
        case Kind::Cut:
          response.cutAfter = long(body.size() / 2);
          break;
        case Kind::Unavailable:
          response = Response::withStatus(503, "<html><body>Service Unavailable</body></html>");
          break;
        case Kind::ErrorPage:
          response = Response::withStatus(500, "<html><body>Internal error</body></html>");
          break;
        case Kind::NotJson:
          response = Response::ok("stores: none today");
          break;
        case Kind::Truncated:
          response = Response::ok(body.substr(0, body.size() / 3));
          break;
        case Kind::Stock:
          break;
      }
      server_.setRoute(path(family), response);
    }
  }

  static std::string path(std::string_view family) {
    return std::string(kServicePath) + productCode(family) + "/availability.json";
  }

  bool inStock(const Watch& w) const {
    const FamilyState& state = families_.at(title2model(w.label));
    std::string_view key = w.key;
    std::string store(key.substr(0, key.find('.')));
    std::string part(key.substr(key.find('.') + 1));
    return state.readable() &&
           std::find(state.stores.begin(), state.stores.end(), store) != state.stores.end() &&
           state.stock.count({store, part}) > 0;
  }

  void fail(long pass, const std::string& what) {
    if (++faults_ <= 10) std::fprintf(stderr, "soak: pass %ld: %s\n", pass, what.c_str());
  }

  void monitorTask() {
    const auto started = std::chrono::steady_clock::now();
    for (long pass = 1; pass <= settings_.passes && faults_ < 100; ++pass) {
      editWatches();
      const std::shared_ptr<const WatchTable> watches = ctx_.watchList.snapshot();
      changeDocuments(*watches);
      clock_.second = int(pass % 60);
      clock_.minute = int(pass / 60 % 60);

      // What this pass must do, worked out from the documents just served.
      const std::string quantity = ctx_.selectedQuantity.get();
      std::vector<std::string> expectedLinks;
      std::vector<std::string> expectedLines;
      std::set<QString> expectedNotices;  // any of the matches may be handled last
      const std::string stamp = passTimeStamp(clock_);
      for (const Watch& w : *watches) {
        if (inStock(w)) {
          std::string_view key = w.key;
          expectedLinks.push_back(ctx_.runtime.serviceBase + productCode(title2model(w.label)) +
                                  "?quantity=" + quantity +
                                  "&anchor-store=" + std::string(key.substr(0, key.find('.'))) +
                                  "&store=" + std::string(key.substr(0, key.find('.'))) +
                                  "&partNumber=" + std::string(key.substr(key.find('.') + 1)) +
                                  "&plan=unlocked");
          expectedNotices.insert(QString::fromStdString("已匹配到: " + w.label + ", 暂停监听"));
        } else {
          expectedLines.push_back(stamp + " " + w.label + "无货");
        }
      }
      std::sort(expectedLines.begin(), expectedLines.end());

      if (!runCycle(ctx_)) {
        fail(pass, "no pass ran after Start");
        continue;
      }
      std::vector<std::string> opened;
      {
        std::lock_guard lock(mutex_);
        opened.swap(opened_);
      }
      matches_ += long(expectedLinks.size());
      pages_ += long(opened.size());
      std::sort(opened.begin(), opened.end());
      std::sort(expectedLinks.begin(), expectedLinks.end());
      if (opened != expectedLinks) {
        fail(pass, std::to_string(opened.size()) + " pages opened for " +
                       std::to_string(expectedLinks.size()) + " matches");
      }
      onWindow([&] {
        // One line per watch without stock, each with its line break, in any order.
        const std::string list = text("listLabel").toStdString();
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < list.size();) {
          std::size_t end = list.find('\n', start);
          if (end == std::string::npos) {
            lines.push_back("(no line break) " + list.substr(start));
            break;
          }
          lines.push_back(list.substr(start, end - start));
          start = end + 1;
        }
        std::sort(lines.begin(), lines.end());
        if (lines != expectedLines) fail(pass, "list shows \"" + list + "\"");
        if (!expectedLinks.empty() && (!expectedNotices.count(text("noticeLabel")) ||
                                       text("stateLabel") != QString("暂停"))) {
          fail(pass, "after a match the notice shows \"" + text("noticeLabel").toStdString() +
                         "\" and the state \"" + text("stateLabel").toStdString() + "\"");
        }
        if (expectedLinks.empty() && text("stateLabel") != QString("监听中")) {
          fail(pass,
               "without a match the state shows \"" + text("stateLabel").toStdString() + "\"");
        }
      });
      if (!expectedLinks.empty() && ctx_.listening) fail(pass, "still listening after a match");

      if (pass % 1000 == 0) server_.forgetRequests();
      if (pass == settings_.warmup) rssWarm_ = residentKb();
      if (pass % 500 == 0 || pass == settings_.passes) {
        rssEnd_ = residentKb();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf(
            "soak: %6ld passes  %6ld fetches (%ld failed)  %4ld matches  RSS %ld kB  %.0f s\n",
            pass, fetches_.load(), failedFetches_.load(), matches_, rssEnd_, seconds);
        std::fflush(stdout);
      }
      ++passes_;
    }
    elapsed_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  }

  int report() const {
    const long growth = rssEnd_ - rssWarm_;
    std::printf(
        "soak: %ld passes in %.0f s (%.1f passes/s), %ld fetches (%ld failed), %ld matches, "
        "%ld pages opened, %ld faults\n"
        "soak: RSS %ld kB after pass %ld, %ld kB at the end: %+ld kB (bound %ld kB)\n",
        passes_, elapsed_, passes_ / std::max(elapsed_, 1e-9), fetches_.load(),
        failedFetches_.load(), matches_, pages_, faults_, rssWarm_, settings_.warmup, rssEnd_,
        growth, settings_.rssSlackKb);
    const bool ok = faults_ == 0 && passes_ == settings_.passes && matches_ > 0 &&
                    failedFetches_ > 0 && growth <= settings_.rssSlackKb;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
  }

  const Settings settings_;
  testing::TestServer& server_;
  std::mt19937 rng_;
  std::vector<std::string> storePool_;
  std::map<std::string, FamilyState> families_;
  Context ctx_;
  std::unique_ptr<MainWindow> window_;
  LocalTime clock_{2020, 11, 5, 9, 0, 0};
  std::mutex mutex_;
  std::vector<std::string> opened_;
  std::atomic<long> fetches_{0}, failedFetches_{0};
  long passes_ = 0, matches_ = 0, pages_ = 0, faults_ = 0;
  long rssWarm_ = 0, rssEnd_ = 0;
  double elapsed_ = 0;
};

bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    long value = std::strtol(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--passes")) {
      s.passes = value;
    } else if (!std::strcmp(argv[i], "--warmup")) {
      s.warmup = value;
    } else if (!std::strcmp(argv[i], "--rss-slack-kb")) {
      s.rssSlackKb = value;
    } else if (!std::strcmp(argv[i], "--seed")) {
      s.seed = unsigned(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && s.passes > 0 && s.warmup > 0 && s.warmup <= s.passes;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr, "usage: soak [--passes N] [--warmup N] [--rss-slack-kb N] [--seed N]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform warns at every layout change; only the soak's own lines matter.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
      std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
  });
  initHttp();
  int status = 1;
  {
    testing::TestServer server;
    if (!server.ok()) return 1;
    QGuiApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    installTheme();
    Soak soak(settings, server);
    status = soak.run();
  }
  return status;
}
