#include "list_label.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QRegion>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dorrin {

namespace {

// Characters after which a plain label's layout of a line is not the sum of its words' layouts:
// right-to-left text and direction controls reorder words, separators other than '\n' start
// lines of their own, a tab stops at a column, a soft hyphen adds width, and U+009C marks
// variants of a text.
bool needsWholeLayout(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (c == u'\n' || c == u'\r') continue;
    if (c == u'\t' || c == QChar::LineSeparator || c == QChar::SoftHyphen || c == 0x9C) return true;
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirB:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirPDF:
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Whether a piece may begin with `c` after a blank: not where the blank would lose a mark or
// joiner that belongs to it, nor within a run of blanks.
bool beginsPiece(QChar c) {
  return !c.isSpace() && !c.isMark() && !c.isLowSurrogate() && c.category() != QChar::Other_Format;
}

struct QStringHash {
  std::size_t operator()(const QString& text) const noexcept { return qHash(text); }
};

// The plain label's flags for its text: the alignment as the text's direction shows it, with
// tabs expanded.
int plainFlags(const QString& text, Qt::Alignment alignment) {
  const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  return int(QStyle::visualAlignment(direction, alignment)) | Qt::TextExpandTabs;
}

}  // namespace

// The text as a plain label lays it out (QPainter::drawText and QFontMetrics::boundingRect with
// the label's flags), line by line, from pieces laid out once each. Each line is laid out by the
// plain label as one text line: its glyphs advance from the line's start, its height is the
// largest ascent plus the largest descent of its fonts, and its width is the advance up to its
// last glyph that is not a blank, plus that glyph's overhang; a line that ends with the
// separator (a '\n') counts no blanks before it, the last line counts them. So a piece is a word
// with the blanks after it, and the last piece of a line carries the line's separator.
struct ListLabel::Pieces {
  struct Piece {
    Piece(const QString& text, const QFont& font) : key(text), layout(text, font) {
      QTextOption option;  // as the plain label's: left to right, no alignment of its own
      option.setTextDirection(Qt::LeftToRight);
      option.setAlignment(Qt::AlignLeft);
      layout.setTextOption(option);
      layout.setCacheEnabled(true);  // keeps the shaped glyphs for drawing
      layout.beginLayout();
      QTextLine line = layout.createLine();
      line.setLineWidth(0x01000000);  // the plain label's width for a text that is not wrapped
      layout.endLayout();
      advance = line.horizontalAdvance();
      width = line.naturalTextWidth();
      ascent = line.ascent();
      descent = line.descent();
      // Where its pixels may lie, from its line's top left: every glyph's outline (the box, for
      // glyphs drawn without a font of their own), with room for antialiasing.
      const QRectF box(0, 0, advance, ascent + descent);
      for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        if (!font.isValid()) {
          ink |= box;
          continue;
        }
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        // A glyph's outline is asked of the font once per run: on some platforms each answer
        // is a call into the system, and a long text repeats few glyphs many times.
        std::unordered_map<quint32, QRectF> outlines;
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
          auto [known, added] = outlines.try_emplace(glyphs[i]);
          if (added) known->second = font.boundingRect(glyphs[i]);
          const QRectF& outline = known->second;
          if (!outline.isEmpty()) ink |= outline.translated(positions[i]);
        }
      }
      if (!ink.isEmpty()) ink.adjust(-1, -1, 1, 1);
    }
    QString key;
    QTextLayout layout;
    qreal advance, width, ascent, descent;
    QRectF ink;
    bool used = true;
  };
  struct Placed {
    Piece* piece;
    qreal x;
  };
  struct Line {
    std::size_t first, end;  // its pieces in `placed`
    qreal top, ascent = 0, descent = 0, width = 0;
  };
  // A piece where the current text shows it: the top left of its line box from the text's
  // origin, and the label's area that its pixels may reach.
  struct Shown {
    QString key;
    QPointF at;
    QRect area;
    const Piece* piece;
  };
  // What the label shows at its current size: the pieces of the lines up to the first that
  // reaches the bottom edge, line by line, placed as a block by the alignment, and clipped to the
  // text's rectangle where they do not fit, as the plain label draws.
  struct View {
    std::vector<Shown> shown;
    std::vector<std::size_t> lineEnds;  // the end of each line's pieces in `shown`
    QPointF origin;
    bool clip = false;
  };

  bool current = false;  // `text` is laid out in the label's font
  QString text;
  bool whole = true;  // measured and drawn as a whole, as the plain label does
  std::unordered_map<QString, Piece, QStringHash> pieces;
  std::vector<Placed> placed;
  std::vector<Line> lines;
  qreal width = 0, height = 0;
  qsizetype laidOut = 0;
  // The view of the laid-out text last worked out, and the rectangle and alignment it is for:
  // a new text's view is drawn by the paint that it asks for.
  std::optional<View> shown;
  QRect shownRect;
  Qt::Alignment shownAlignment;

  const View& viewIn(const QRect& rect, Qt::Alignment alignment) {
    if (!shown || shownRect != rect || shownAlignment != alignment) {
      shown = view(rect, alignment);
      shownRect = rect;
      shownAlignment = alignment;
    }
    return *shown;
  }
  Piece& piece(const QString& key, const QFont& font) {
    auto found = pieces.find(key);
    if (found != pieces.end()) {
      found->second.used = true;
      return found->second;
    }
    ++laidOut;
    return pieces.try_emplace(key, key, font).first->second;
  }

  void layOut(const QString& newText, const QFont& font) {
    current = true;
    shown.reset();
    text = newText;
    placed.clear();
    lines.clear();
    whole = text.isEmpty() || needsWholeLayout(text);
    if (whole) {
      pieces.clear();
      return;
    }
    for (auto& entry : pieces) entry.second.used = false;

    // The plain label draws a carriage return as a blank.
    QString shown = text;
    shown.replace(u'\r', u' ');
    const qreal leading = QFontMetricsF(font).leading();
    height = -leading;
    width = 0;
    qsizetype start = 0;
    for (;;) {
      const qsizetype newline = shown.indexOf(u'\n', start);
      const qsizetype stop = newline < 0 ? shown.size() : newline;
      Line line;
      line.first = placed.size();
      qreal x = 0;
      qsizetype from = start;
      while (true) {
        qsizetype to = from < stop ? from + 1 : from;
        while (to < stop && !(shown[to - 1] == u' ' && beginsPiece(shown[to]))) ++to;
        QString key = shown.sliced(from, to - from);
        if (to == stop && newline >= 0) key += QChar::LineSeparator;
        Piece& p = piece(key, font);
        placed.push_back({&p, x});
        line.ascent = std::max(line.ascent, p.ascent);
        line.descent = std::max(line.descent, p.descent);
        if (to == stop) {
          line.width = x + p.width;
          break;
        }
        x += p.advance;
        from = to;
      }
      line.end = placed.size();
      height += leading;
      height = qCeil(height);  // lines begin on whole pixels
      line.top = height;
      height += line.ascent + line.descent;
      width = std::max(width, line.width);
      lines.push_back(line);
      if (newline < 0) break;
      start = newline + 1;
    }
    std::erase_if(pieces, [](const auto& entry) { return !entry.second.used; });
  }

  // The laid-out text as it shows in `rect`, the label's rectangle for text.
  View view(const QRectF& rect, Qt::Alignment alignment) const {
    View v;
    std::size_t count = 0;
    qreal blockHeight = 0, blockWidth = 0;
    while (count < lines.size()) {
      const Line& line = lines[count++];
      blockHeight = line.top + line.ascent + line.descent;
      blockWidth = std::max(blockWidth, line.width);
      if (blockHeight >= rect.height()) break;
    }
    qreal y = 0;
    if (alignment & Qt::AlignBottom) {
      y = rect.height() - blockHeight;
    } else if (alignment & Qt::AlignVCenter) {
      y = (rect.height() - blockHeight) / 2;
    }
    v.origin = QPointF(rect.x(), rect.y() + y);
    v.clip = !rect.contains(QRectF(v.origin, QSizeF(blockWidth, blockHeight)));
    v.shown.reserve(placed.size());
    for (std::size_t i = 0; i < count; ++i) {
      const Line& line = lines[i];
      for (std::size_t k = line.first; k < line.end; ++k) {
        const Placed& p = placed[k];
        // On the line's baseline, after the pieces before it.
        const QPointF at(p.x, line.top + line.ascent - p.piece->ascent);
        const QRectF box(0, 0, p.piece->advance, p.piece->ascent + p.piece->descent);
        const QRect area =
            (p.piece->ink | box).translated(at + v.origin).toAlignedRect().adjusted(-1, -1, 1, 1);
        v.shown.push_back({p.piece->key, at, area, p.piece});
      }
      v.lineEnds.push_back(v.shown.size());
    }
    return v;
  }
};

ListLabel::ListLabel(QWidget* parent) : QWidget(parent), pieces_(std::make_unique<Pieces>()) {
  setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
}

ListLabel::~ListLabel() = default;

QString ListLabel::text() const { return pieces_->text; }

void ListLabel::setText(const QString& text) {
  if (text == pieces_->text) return;
  showText(text);
  // As a plain label tells a screen reader: its name is its text, unless it was given one.
  if (accessibleName().isEmpty()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

// Works out what the new text changes where the label shows it and asks Qt to repaint that
// alone; Qt's backing store keeps the rest of the label as it was drawn.
void ListLabel::showText(const QString& text) {
  Pieces& p = *pieces_;
  if (!hadText_) {
    hadText_ = true;
    p.text = text;
    p.current = false;
    updateGeometry();
    update();
    return;
  }
  if (!isVisible()) {
    p.text = text;
    p.current = false;
    updateGeometry();
    return;
  }
  const QSize hint = sizeHint();  // lays out the text shown now
  const bool wasPieces = fromPieces() && !textRect().isEmpty();
  Pieces::View before;
  if (wasPieces) {
    before = std::move(p.viewIn(textRect(), alignment_));
    p.shown.reset();
  }
  p.text = text;
  p.current = false;
  if (sizeHint() != hint) updateGeometry();
  if (!wasPieces || !fromPieces()) {
    update();
    return;
  }
  const Pieces::View& after = p.viewIn(textRect(), alignment_);
  if (after.origin != before.origin || after.clip != before.clip) {
    update();
    return;
  }
  QRegion changed;
  const std::size_t lineCount = std::max(before.lineEnds.size(), after.lineEnds.size());
  for (std::size_t line = 0; line < lineCount; ++line) {
    const auto range = [line](const Pieces::View& v) -> std::pair<std::size_t, std::size_t> {
      if (line >= v.lineEnds.size()) return {v.shown.size(), v.shown.size()};
      return {line == 0 ? 0 : v.lineEnds[line - 1], v.lineEnds[line]};
    };
    const auto [b, bEnd] = range(before);
    const auto [a, aEnd] = range(after);
    for (std::size_t i = 0; b + i < bEnd || a + i < aEnd; ++i) {
      const Pieces::Shown* old = b + i < bEnd ? &before.shown[b + i] : nullptr;
      const Pieces::Shown* now = a + i < aEnd ? &after.shown[a + i] : nullptr;
      if (old && now && old->key == now->key && old->at == now->at) continue;
      if (old) changed += old->area;
      if (now) changed += now->area;
    }
  }
  update(changed);
}

void ListLabel::clear() {
  hadText_ = false;
  pieces_->text.clear();
  pieces_->current = false;
  updateGeometry();
  update();
}

void ListLabel::setMargin(int margin) {
  if (margin == margin_) return;
  margin_ = margin;
  updateGeometry();
  update();
}

void ListLabel::setAlignment(Qt::Alignment alignment) {
  alignment &= Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask;
  if (alignment == alignment_) return;
  alignment_ = alignment;
  updateGeometry();
  update();
}

QRect ListLabel::textRect() const {
  return contentsRect().adjusted(margin_, margin_, -margin_, -margin_);
}

// False when the text is measured and drawn as a whole, as the plain label does: texts whose
// lines a plain label does not lay out as the sum of their words, other horizontal alignments,
// and the disabled colours.
bool ListLabel::fromPieces() const {
  Pieces& p = *pieces_;
  if (!p.current) p.layOut(p.text, font());
  const Qt::Alignment horizontal = Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify;
  return !p.whole && !(alignment_ & horizontal) && isEnabled();
}

QSize ListLabel::sizeHint() const {
  ensurePolished();
  const QMargins m = contentsMargins();
  const QSize extra(2 * margin_ + m.left() + m.right(), 2 * margin_ + m.top() + m.bottom());
  if (!hadText_) {
    const QFontMetrics metrics = fontMetrics();
    return (QSize(metrics.averageCharWidth(), metrics.lineSpacing()) + extra)
        .expandedTo(minimumSize());
  }
  if (fromPieces()) {
    return (QSize(qCeil(pieces_->width), qCeil(pieces_->height)) + extra).expandedTo(minimumSize());
  }
  // As the plain label measures a text that is not wrapped; the centring is left out, as it
  // only rounds.
  const int flags = plainFlags(pieces_->text, alignment_) & ~(Qt::AlignVCenter | Qt::AlignHCenter);
  const QRect box =
      fontMetrics().boundingRect(0, 0, 2000 - extra.width(), 2000, flags, pieces_->text);
  return (box.size() + extra).expandedTo(minimumSize());
}

// A text that is not wrapped has one size.
QSize ListLabel::minimumSizeHint() const { return sizeHint(); }

qsizetype ListLabel::cachedPieces() const {
  fromPieces();
  return static_cast<qsizetype>(pieces_->pieces.size());
}

qsizetype ListLabel::piecesLaidOut() const {
  fromPieces();
  return pieces_->laidOut;
}

// Draws the pieces that meet the area to repaint; Qt has painted the window's background there.
// A text rectangle that is empty (the margins take the whole label) is drawn by the plain label's
// own call too: what shows then differs between Qt versions (6.8 draws nothing there, 6.4 what
// reaches into the rectangle's edges), and the label shows what Qt's plain label shows.
void ListLabel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect rect = textRect();
  if (!fromPieces() || rect.isEmpty()) {
    const QString& text = pieces_->text;
    const int direction =
        text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, rect, plainFlags(text, alignment_) | direction, option.palette,
                          isEnabled(), text, foregroundRole());
    return;
  }
  const Pieces::View& v = pieces_->viewIn(rect, alignment_);
  if (v.clip) painter.setClipRect(rect, Qt::IntersectClip);
  painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
  const QRegion& area = event->region();
  for (const Pieces::Shown& piece : v.shown) {
    if (!area.intersects(piece.area)) continue;
    QTextLine line = piece.piece->layout.lineAt(0);
    line.setPosition(piece.at);
    line.draw(&painter, v.origin);
  }
}

void ListLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    pieces_->current = false;
    pieces_->shown.reset();
    pieces_->pieces.clear();
  }
  QWidget::changeEvent(event);
}

}  // namespace dorrin
