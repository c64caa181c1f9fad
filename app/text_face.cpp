#include "text_face.h"

#include <QFontDatabase>
#include <QResource>
#include <QStringList>
#include <QtEndian>
#include <cstring>

namespace dorrin {

QByteArray textFaceData() {
  // The resource is stored uncompressed (see CMakeLists.txt), so its data are the font file's
  // bytes in the program's own image, there for as long as the program runs: they are lent,
  // not copied, and only the pages that the font engine reads come into memory.
  const QResource resource(QStringLiteral(":/zh-cn.ttf"));
  if (!resource.isValid()) return {};
  if (resource.compressionAlgorithm() != QResource::NoCompression) {
    return resource.uncompressedData();
  }
  return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                 qsizetype(resource.size()));
}

QByteArray boldFaceData() {
  // The build puts the bold member's table directory right after the regular face's own and
  // one padding word (scripts/text-face); from there on the same bytes are a font file.
  const QByteArray regular = textFaceData();
  if (regular.size() < 12) return {};
  const auto get16 = [&regular](qsizetype at) {
    return qFromBigEndian<quint16>(regular.constData() + at);
  };
  const quint16 tableCount = get16(4);
  const qsizetype at = 12 + 16 * qsizetype(tableCount) + 4;
  if (regular.size() < at + 12 ||
      std::memcmp(regular.constData() + at, regular.constData(), 4) != 0 ||
      get16(at + 4) != tableCount) {
    return {};
  }
  return QByteArray::fromRawData(regular.constData() + at, regular.size() - at);
}

QString textFaceFamily() {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFontFromData(textFaceData());
    if (id < 0) return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return QString();
    // With a face of bold weight in the family, bold text is drawn from the same glyphs as they
    // are, on every platform; Qt offers no other way to keep the font engine from thickening
    // the regular face for bold text (short of an environment variable, which child processes
    // such as the browser would inherit).
    const int boldId = QFontDatabase::addApplicationFontFromData(boldFaceData());
    if (boldId >= 0 && QFontDatabase::applicationFontFamilies(boldId) != families) {
      QFontDatabase::removeApplicationFont(boldId);
    }
    return families.first();
  }();
  return family;
}

}  // namespace dorrin
