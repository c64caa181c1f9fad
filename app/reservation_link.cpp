/*
 * Builds a watch's reservation link from its key, its label and the quantity selected in the
 * context, and passes links to the context's browser starter, with a notice as the fallback.
 */
#include "reservation_link.h"

#include "catalogue.h"
#include "context.h"
#include "texts.h"

namespace dorrin {

std::string reserveURL(std::string_view serviceBase, std::string_view productCode,
                       std::string_view quantity, std::string_view storeNumber,
                       std::string_view partNumber) {
  // Copied byte for byte: the service expects the "/" of a part number as it is.
  std::string link;
  link.reserve(serviceBase.size() + 80);
  // Nothing is put between base and product code, so the base must already end in "/".
  link.append(serviceBase)
      .append(productCode)
      .append("?quantity=")
      .append(quantity)
      .append("&anchor-store=")
      .append(storeNumber)
      .append("&store=")
      .append(storeNumber)
      .append("&partNumber=")
      .append(partNumber)
      .append("&plan=unlocked");
  return link;
}

std::string caleURL(const Context& ctx, std::string_view watchKey, std::string_view watchLabel) {
  // "R1.AB/C.x" gives store "R1" and part "AB/C", dropping what follows a second dot; without a
  // dot the whole key is the store and the part stays empty.
  std::size_t dot = watchKey.find('.');
  std::string_view store = watchKey.substr(0, dot);
  std::string_view part;
  if (dot != std::string_view::npos) {
    part = watchKey.substr(dot + 1);
    part = part.substr(0, part.find('.'));
  }
  return reserveURL(ctx.runtime.serviceBase, productCode(title2model(watchLabel)),
                    ctx.selectedQuantity.get(), store, part);
}

void openBrowser(Context& ctx, const std::string& link) {
  if (!ctx.runtime.startBrowser(link)) {
    ctx.labels->setNotice(text::browserFailedMessage(link));
  }
}

}  // namespace dorrin
