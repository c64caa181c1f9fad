#pragma once
// The embedded text face.

#include <QByteArray>
#include <QString>

namespace dorrin {

// The bytes of the embedded text face: the program's own resource data, shared, not copied.
QByteArray textFaceData();
// The bold member of the text face: a view into the same resource data whose tables call the
// regular glyphs bold. Empty when the resource has none.
QByteArray boldFaceData();
// Registers the embedded face with the font database (once) and gives its family name; empty
// when the resource cannot be registered, which would be a broken build.
QString textFaceFamily();

}  // namespace dorrin
