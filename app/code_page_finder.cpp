#include "code_page_finder.h"

#include "catalogue.h"
#include "context.h"
#include "json_reader.h"
#include "log_line.h"
#include "reservation_link.h"
#include "reservation_service.h"
#include "texts.h"

namespace dorrin {

FirstInStock findFirstInStock(std::string_view body) {
  FirstInStock first;
  json::Document doc(body);
  doc.root().member("stores").forEachMember([&](std::string_view storeNumber, json::Node store) {
    store.forEachMember([&](std::string_view partNumber, json::Node entry) {
      first.anyEntry = true;
      // "unlocked" is read only once "contract" is set.
      if (!entry.path("availability.contract").flag() ||
          !entry.path("availability.unlocked").flag()) {
        return true;
      }
      first = {true, true, std::string(storeNumber), std::string(partNumber)};
      return false;
    });
    return !first.found;
  });
  return first;
}

void registerCode(Context& ctx, const std::string& modelKey) {
  ctx.labels->setNotice("");
  const std::string code = productCode(modelKey);
  FetchResult fetched = ctx.runtime.fetch(availabilityAddress(ctx.runtime.serviceBase, code));
  if (!fetched.errors.empty()) {
    writeLogLine(ctx, fetched.errors);
    ctx.labels->setNotice(fetched.errors.front());
  }

  const FirstInStock first = findFirstInStock(fetched.body);
  if (first.found) {
    openBrowser(ctx, reserveURL(ctx.runtime.serviceBase, code, ctx.selectedQuantity.get(),
                                first.storeNumber, first.partNumber));
  } else if (first.anyEntry) {
    ctx.labels->setNotice(text::kNoStockAnywhere);
  }
}

}  // namespace dorrin
