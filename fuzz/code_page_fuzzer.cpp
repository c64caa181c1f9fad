// The registration-code finder's search of an availability document: any bytes read, never
// crash, at most one page opened, and the notice is one the finder may leave.

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue.h"
#include "code_page_finder.h"
#include "context.h"

namespace {

constexpr const char* kBase = "https://reserve.test/CN/zh_CN/reserve/";
constexpr const char* kNoStock = "所有门店无货，无法前往注册码页面";

struct Notices : dorrin::Labels {
  std::string notice;
  void setNotice(const std::string& text) override { notice = text; }
  void setState(const std::string&) override { std::abort(); }  // not the finder's label
  void setList(const std::string&) override { std::abort(); }
};

std::string body;
std::vector<std::string> opened;
Notices labels;
dorrin::Context* ctx = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ctx = new dorrin::Context;
  ctx->runtime.serviceBase = kBase;
  ctx->runtime.fetch = [](const std::string&) { return dorrin::FetchResult{body, {}}; };
  ctx->runtime.startBrowser = [](const std::string& link) {
    opened.push_back(link);
    return true;
  };
  ctx->runtime.now = [] { return dorrin::LocalTime{2020, 11, 5, 9, 3, 7}; };
  ctx->runtime.log = [](const std::string&) { std::abort(); };  // a fetch that succeeded
  ctx->runtime.sleep = [](std::chrono::milliseconds) {};
  ctx->labels = &labels;
  ctx->selectedQuantity.set("1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  body.assign(reinterpret_cast<const char*>(data), size);
  opened.clear();
  labels.notice = "before";
  dorrin::registerCode(*ctx, "iphone12mini");
  if (opened.size() > 1) std::abort();
  if (opened.size() == 1) {
    const std::string start = std::string(kBase) + "H?quantity=1&anchor-store=";
    if (opened[0].compare(0, start.size(), start) != 0 || !labels.notice.empty()) std::abort();
  } else if (!labels.notice.empty() && labels.notice != kNoStock) {
    std::abort();
  }
  return 0;
}
