#include "code_page_finder.h"

#include "catalogue.h"
#include "context.h"
#include "json_reader.h"
#include "log_line.h"
#include "reservation_link.h"
#include "reservation_service.h"
#include "texts.h"

namespace dorrin {

void registerCode(Context& ctx, const std::string& modelKey) {
  ctx.labels->setNotice("");
  const std::string code = productCode(modelKey);
  FetchResult fetched = ctx.runtime.fetch(availabilityAddress(ctx.runtime.serviceBase, code));
  if (!fetched.errors.empty()) {
    writeLogLine(ctx, fetched.errors);
    ctx.labels->setNotice(fetched.errors.front());
  }

  json::Document doc(fetched.body);
  json::Node stores = doc.root().member("stores");
  bool examined = false;
  bool opened = false;
  stores.forEachMember([&](std::string_view storeNumber, json::Node store) {
    store.forEachMember([&](std::string_view partNumber, json::Node entry) {
      examined = true;
      // "unlocked" is read only once "contract" is set.
      if (!entry.path("availability.contract").flag() ||
          !entry.path("availability.unlocked").flag()) {
        return true;
      }
      openBrowser(ctx, reserveURL(ctx.runtime.serviceBase, code, ctx.selectedQuantity.get(),
                                  storeNumber, partNumber));
      opened = true;
      return false;
    });
    return !opened;
  });
  if (!opened && examined) ctx.labels->setNotice(text::kNoStockAnywhere);
}

}  // namespace dorrin
