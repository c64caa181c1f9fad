/*
 * Fetches a family's availability document, walks its stores in document order and opens the
 * reservation page for the first entry in stock. The walk stops at that entry; without one, it
 * still reports whether any entry was seen, which decides the notice.
 */
#include "code_page_finder.h"

#include <utility>

#include "catalogue.h"
#include "context.h"
#include "json_reader.h"
#include "log_line.h"
#include "reservation_link.h"
#include "reservation_service.h"
#include "texts.h"

namespace dorrin {

namespace {

FirstInStock firstInStock(const json::Document& doc) {
  FirstInStock first;
  doc.root().member("stores").forEachMember([&](std::string_view storeNumber, json::Node store) {
    store.forEachMember([&](std::string_view partNumber, json::Node entry) {
      first.anyEntry = true;
      // "unlocked" is read only once "contract" is set.
      if (!entry.path("availability.contract").flag() ||
          !entry.path("availability.unlocked").flag()) {
        return true;
      }
      // Copies both names, since an unescaped name is a temporary that ends with the visit.
      first = {true, true, std::string(storeNumber), std::string(partNumber)};
      return false;
    });
    // Returning false here ends the outer walk too.
    return !first.found;
  });
  return first;
}

}  // namespace

FirstInStock findFirstInStock(std::string_view body) { return firstInStock(json::Document(body)); }

void registerCode(Context& ctx, const std::string& modelKey) {
  ctx.labels->setNotice("");
  const std::string code = productCode(modelKey);
  FetchResult fetched = ctx.runtime.fetch(availabilityAddress(ctx.runtime.serviceBase, code));
  if (!fetched.errors.empty()) {
    ctx.runtime.log(logLine(ctx.runtime.now(), fetched.errors));
    // No return here: an empty or unreadable body yields no entries, so this notice then stays.
    ctx.labels->setNotice(fetched.errors.front());
  }

  // The body goes to the reading, which frees it with the rest.
  const FirstInStock first = firstInStock(json::Document(std::move(fetched.body)));
  if (first.found) {
    openBrowser(ctx, reserveURL(ctx.runtime.serviceBase, code, ctx.selectedQuantity.get(),
                                first.storeNumber, first.partNumber));
  } else if (first.anyEntry) {
    ctx.labels->setNotice(text::kNoStockAnywhere);
  }
}

}  // namespace dorrin
