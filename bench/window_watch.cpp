// What watching costs where the user feels it: the real program with its real window on a
// virtual X display (Xvfb), watching every model option at one store against the local HTTPS
// test service, beside the Python standard-library poller (watch_poller.py) making the same
// requests at the same rate on the same documents, in the same run. Stock stays out, so both
// watch the whole time.
//
//   window_watch [--seconds N]   (default 60)
//
// Reports the program's CPU per minute of watching for each of its threads (from
// /proc/PID/task/*/stat, start-up left out) and in total, its peak resident memory (VmHWM), the
// poller's CPU per minute and peak memory, the ratio of the two CPU figures, and each side's
// request rate as the service saw it. Every child (service, Xvfb, program, poller) is stopped
// on every way out, the waits are bounded, and everything listens on loopback or a local socket.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "child_process.h"
#include "context.h"
#include "documents.h"
#include "test_server.h"
#include "watch_list.h"

namespace {

using namespace dorrin;
using testing::ChildProcess;
using testing::jsonQuote;
using testing::Response;
using testing::TestServer;
using Clock = std::chrono::steady_clock;

constexpr int kStores = 45;

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onSignal(int) { interrupted = 1; }

int fail(const std::string& why) {
  std::fprintf(stderr, "window_watch: %s\n", why.c_str());
  return 1;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string storeNumber(int i) { return "R" + std::to_string(300 + i); }

// Sleeps in short steps up to `limit` until `done` holds; false when the limit passed, a signal
// came or `alive` turned false first.
template <typename Done, typename Alive>
bool waitFor(std::chrono::milliseconds limit, Done done, Alive alive) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (interrupted || !alive() || Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One line of a child's standard output, within `limit`; nullopt when it ends or time runs out.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (interrupted || left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200)));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

struct ThreadCpu {
  std::string name;
  long ticks = 0;  // user + system
};

// utime + stime of a /proc stat line, in clock ticks; -1 when unreadable. The name field may
// hold spaces and parentheses, so the fields are counted from its closing parenthesis.
long statTicks(const std::string& path) {
  std::string stat = readFile(path);
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = -1, stime = -1;
  // Fields 3 to 15 of proc(5): state ... utime stime.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::atol(field.c_str());
    if (index == 15) stime = std::atol(field.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// Every live thread of `pid` by thread id.
std::map<int, ThreadCpu> threadTicks(pid_t pid) {
  std::map<int, ThreadCpu> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    const std::string dir = entry.path().string();
    long ticks = statTicks(dir + "/stat");
    if (ticks < 0) continue;  // ended meanwhile
    std::string name = readFile(dir + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    threads[std::atoi(entry.path().filename().c_str())] = {name, ticks};
  }
  return threads;
}

// A "Name:   value kB" line of /proc/PID/status, in KiB; -1 when absent.
long statusKiB(pid_t pid, const std::string& key) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

double numberAfter(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\": ");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 4);
}

// A free display picked by Xvfb itself (-displayfd), which writes its number on its output
// once it accepts clients. The output is a file shared with its diagnostics, so that nothing
// can block on a pipe nobody reads; the number is the one line made of digits only.
int xvfbDisplay(ChildProcess& xvfb, const std::string& log) {
  int display = -1;
  waitFor(
      std::chrono::seconds(30),
      [&] {
        std::istringstream lines(readFile(log));
        for (std::string line; std::getline(lines, line);) {
          if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            display = std::atoi(line.c_str());
            return true;
          }
        }
        return false;
      },
      [&] { return !xvfb.exited(); });
  return display;
}

struct Sample {
  Clock::time_point at;
  long processTicks = -1;  // every thread the process ever had
  std::map<int, ThreadCpu> threads;
};

Sample sample(pid_t pid) {
  Sample s;
  s.at = Clock::now();
  s.processTicks = statTicks("/proc/" + std::to_string(pid) + "/stat");
  s.threads = threadTicks(pid);
  return s;
}

// A thread's role: the main thread (which runs the window's event loop), the monitor task (its
// name is set by window_watch_program), or the name the toolkit or a library gave it.
std::string role(pid_t pid, int tid, const std::string& name) {
  if (tid == pid) return "main (GUI)";
  if (name == "monitor") return "monitor task";
  return name;
}

int run(int seconds) {
  initHttp();
  TestServer server;
  if (!server.ok()) return fail("the test service did not start");

  // The store directory and the four families' documents: every store lists every part of the
  // family, none in stock, so every pass walks to each watched part.
  std::vector<std::string> stores;
  std::string directory = R"({"stores": [)";
  // The watched store's name is as long as a real one; the list's lines carry it.
  for (int s = 0; s < kStores; ++s) {
    stores.push_back(storeNumber(s));
    const std::string city = s ? "城市" + std::to_string(s) : "北京";
    const std::string name = s ? "店" + std::to_string(s) : "三里屯";
    directory += std::string(s ? ", " : "") + "{\"storeNumber\": " + jsonQuote(stores.back()) +
                 ", \"city\": " + jsonQuote(city) + ", \"storeName\": " + jsonQuote(name) + "}";
  }
  server.setRoute(std::string(kServicePath) + "A/stores.json", Response::ok(directory + "]}"));
  const auto outOfStock = [](const std::string&, const std::string&) { return false; };
  std::string urls;
  for (std::string_view family : kModelKeys) {
    server.setRoute(testing::availabilityPath(family),
                    Response::ok(testing::availabilityDocument(family, stores, outOfStock)));
    urls += std::string(urls.empty() ? "" : ", ") + jsonQuote(std::string(family)) + ": " +
            jsonQuote(server.origin() + testing::availabilityPath(family));
  }
  // The pairs the window adds: every option at the directory's first store.
  std::string pairs;
  for (std::string_view option : modelOptions) {
    pairs += std::string(pairs.empty() ? "" : ", ") + "[" +
             jsonQuote(title2model(dashPiece(option, 1))) + ", " + jsonQuote(stores[0]) + ", " +
             jsonQuote(std::string(dashPiece(option, 2))) + "]";
  }

  const std::string xvfbLog = server.workDir() + "/xvfb.log";
  ChildProcess::Options xvfbOptions;
  xvfbOptions.input = ChildProcess::Stream::file("/dev/null");
  xvfbOptions.output = ChildProcess::Stream::file(xvfbLog);
  xvfbOptions.errorToOutput = true;
  // No TCP; -terminate ends it when its last client goes, so it cannot outlive the program even
  // if this process is killed.
  ChildProcess xvfb(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-terminate"},
      xvfbOptions);
  if (!xvfb.started()) return fail("cannot start Xvfb");
  struct StopXvfb {
    ChildProcess& xvfb;
    ~StopXvfb() { xvfb.stop(std::chrono::seconds(5), SIGTERM); }
  } stopXvfb{xvfb};
  const int display = xvfbDisplay(xvfb, xvfbLog);
  if (display < 0) return fail("Xvfb gave no display: " + readFile(xvfbLog));

  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");

  // The program's input is a pipe of ours: when it ends (also when this process dies) the
  // program presses Exit.
  ChildProcess::Options programOptions;
  programOptions.input = ChildProcess::Stream::pipe();
  programOptions.output = ChildProcess::Stream::pipe();
  ChildProcess program({DORRIN_WINDOW_WATCH_PROGRAM, server.origin(), server.rootsFile(),
                        std::to_string(seconds + 120)},
                       programOptions);
  if (!program.started()) return fail("cannot start " DORRIN_WINDOW_WATCH_PROGRAM);
  const pid_t pid = program.pid();
  auto watching = readLine(program.output(), std::chrono::seconds(60));
  if (!watching || *watching != "watching") {
    if (interrupted) return fail("interrupted");
    if (program.exited()) {
      return fail("the program ended before watching, wait status " +
                  std::to_string(program.waitStatus()));
    }
    return fail("the program did not start watching");
  }
  const Sample begin = sample(pid);

  const std::string configFile = server.workDir() + "/poller.json";
  const std::string reportFile = server.workDir() + "/poller.out";
  std::ofstream(configFile) << "{\"seconds\": " << seconds
                            << ", \"ca\": " << jsonQuote(server.caFile()) << ", \"urls\": {" << urls
                            << "}, \"pairs\": [" << pairs << "]}";
  ChildProcess::Options pollerOptions;
  pollerOptions.input = ChildProcess::Stream::file("/dev/null");
  pollerOptions.output = ChildProcess::Stream::file(reportFile);
  ChildProcess poller({"python3", DORRIN_BENCH_DIR "/watch_poller.py", configFile}, pollerOptions);
  if (!poller.started()) return fail("cannot start the Python poller");

  waitFor(
      std::chrono::seconds(seconds), [] { return false; }, [&] { return !program.exited(); });
  if (interrupted) return fail("interrupted");
  if (program.exited()) {
    return fail("the program ended while watching, wait status " +
                std::to_string(program.waitStatus()));
  }
  const Sample end = sample(pid);
  const long peakKiB = statusKiB(pid, "VmHWM");
  // Ends by pressing Exit once its input closes, as the user would end it.
  program.stop(std::chrono::seconds(10));
  if (!WIFEXITED(program.waitStatus()) || WEXITSTATUS(program.waitStatus()) != 0) {
    std::fprintf(stderr, "window_watch: the program did not end by Exit, wait status %d\n",
                 program.waitStatus());
  }
  // The poller ends on its own after the same time; the bound only keeps a stuck one from
  // holding the benchmark.
  waitFor(
      std::chrono::seconds(60), [&] { return poller.exited(); }, [] { return true; });
  poller.stop(std::chrono::seconds(1));

  const std::string report = readFile(reportFile);
  const double pollerCpu = numberAfter(report, "cpu_seconds");
  const double pollerPasses = numberAfter(report, "passes");
  const double pollerPeakKiB = numberAfter(report, "max_rss_kb");
  if (pollerCpu < 0 || pollerPasses <= 0 || pollerPeakKiB < 0) {
    return fail("the poller gave no report: " + report);
  }
  if (numberAfter(report, "matches") != 0) return fail("the poller found stock");

  // Each side's requests as the service saw them, told apart by their User-Agent.
  int programRequests = 0, pollerRequests = 0;
  for (const auto& request : server.requests()) {
    if (request.path.find("/availability.json") == std::string::npos) continue;
    const std::string agent = request.header("User-Agent");
    if (agent.rfind("libcurl/", 0) == 0) ++programRequests;
    if (agent.rfind("Python-urllib/", 0) == 0) ++pollerRequests;
  }
  if (programRequests == 0 || pollerRequests == 0) {
    return fail("a side made no requests (program " + std::to_string(programRequests) +
                ", poller " + std::to_string(pollerRequests) + ")");
  }

  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double watched = std::chrono::duration<double>(end.at - begin.at).count();
  const auto perMinute = [&](long ticks) { return ticks * tick * 60.0 / watched; };

  // Per role: threads alive at the end, each less what it had used when watching began.
  std::map<std::string, std::pair<int, long>> roles;
  long liveTicks = 0;
  for (const auto& [tid, thread] : end.threads) {
    auto before = begin.threads.find(tid);
    long used = thread.ticks - (before == begin.threads.end() ? 0 : before->second.ticks);
    auto& [count, ticks] = roles[role(pid, tid, thread.name)];
    ++count;
    ticks += used;
    liveTicks += used;
  }
  const long totalTicks = end.processTicks - begin.processTicks;
  const auto ended = std::count_if(begin.threads.begin(), begin.threads.end(),
                                   [&](const auto& t) { return !end.threads.count(t.first); });

  std::printf(
      "%d s watching %zu options at one store (%zu families, %d stores a document), "
      "Xvfb :%d\n\n",
      seconds, modelOptions.size(), kModelKeys.size(), kStores, display);
  std::printf("%-34s %7s %10s\n", "program thread", "threads", "CPU s/min");
  std::vector<std::pair<std::string, std::pair<int, long>>> rows(roles.begin(), roles.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  for (const auto& [name, entry] : rows) {
    std::printf("%-34s %7d %10.3f\n", name.c_str(), entry.first, perMinute(entry.second));
  }
  // The process's own count keeps what threads that ended had used; the difference also holds
  // the rounding of the per-thread counts.
  std::printf("%-34s %7ld %10.3f\n", "ended threads, rounding", static_cast<long>(ended),
              perMinute(totalTicks - liveTicks));
  std::printf("\n%-34s %10s %12s %12s\n", "", "CPU s/min", "peak RSS MB", "requests/s");
  std::printf("%-34s %10.3f %12.1f %12.2f\n", "program (all threads)", perMinute(totalTicks),
              peakKiB / 1024.0, programRequests / watched);
  std::printf("%-34s %10.3f %12.1f %12.2f\n", "Python poller", pollerCpu * 60.0 / seconds,
              pollerPeakKiB / 1024.0, pollerRequests / static_cast<double>(seconds));
  std::printf("%-34s %10.2f\n", "ratio program / poller",
              perMinute(totalTicks) / (pollerCpu * 60.0 / seconds));
  std::printf("\nprogram start-up and adding the watches: %.2f s CPU\n", begin.processTicks * tick);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: window_watch [--seconds N]\n");
      return 2;
    }
  }
  if (seconds < 5) {
    std::fprintf(stderr, "window_watch: watch at least 5 seconds\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  return run(seconds);
}
