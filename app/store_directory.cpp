#include "store_directory.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "context.h"
#include "json_reader.h"
#include "log_line.h"
#include "reservation_service.h"

namespace dorrin {

namespace {

std::vector<std::string> optionsOf(const json::Document& document) {
  json::Node list = document.root().member("stores");
  std::vector<std::string> options;
  auto add = [&options](json::Node store) {
    options.push_back(store.member("storeNumber").text() + "-" + store.member("city").text() + " " +
                      store.member("storeName").text());
  };
  if (list.missing() || list.isNull() || list.isObject()) return options;
  if (list.isArray()) {
    list.forEachElement([&add](json::Node store) {
      add(store);
      return true;
    });
  } else {
    add(list);  // a single value counts as a list of that one value
  }
  return options;
}

}  // namespace

std::vector<std::string> storeOptions(std::string_view body) {
  return optionsOf(json::Document(body));
}

std::vector<std::string> stores(Context& ctx) {
  FetchResult result = ctx.runtime.fetch(storeDocumentAddress(ctx.runtime.serviceBase));
  if (!result.errors.empty()) {
    ctx.runtime.log(logLine(ctx.runtime.now(), result.errors));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // No destructors or exit handlers: the window toolkit is half set up at this point and has
    // nothing to save; the process has written all it will.
    std::_Exit(1);
  }
  // The body goes to the reading, which frees it with the rest.
  return optionsOf(json::Document(std::move(result.body)));
}

}  // namespace dorrin
