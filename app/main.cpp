#include "main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBackingStore>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QtMath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalogue.h"
#include "code_page_finder.h"
#include "monitor.h"
#include "reservation_service.h"
#include "store_directory.h"
#include "texts.h"
#include "theme.h"
#include "watch_list.h"

namespace dorrin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }
QString qt(const char* text) { return QString::fromUtf8(text); }

// The labels as the other tasks see them. A text is handed to the label's own thread through its
// event queue, so the widget is only ever touched there, and texts arrive in the order they were
// set, whichever task set them.
class QueuedLabels : public Labels {
 public:
  QueuedLabels(QLabel* notice, QLabel* state, QLabel* list)
      : notice_(notice), state_(state), list_(list) {}
  void setNotice(const std::string& text) override { post(notice_, text); }
  void setState(const std::string& text) override { post(state_, text); }
  void setList(const std::string& text) override { post(list_, text); }

 private:
  static void post(QLabel* label, const std::string& text) {
    QMetaObject::invokeMethod(
        label, [label, value = qt(text)] { label->setText(value); }, Qt::QueuedConnection);
  }
  QLabel* const notice_;
  QLabel* const state_;
  QLabel* const list_;
};

template <typename Label = QLabel>
Label* makeLabel(const QString& text, QWidget* parent, const char* name) {
  auto* label = new Label(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Store names come from the service: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setMargin(themeTable::kPadding);
  label->setText(text);
  return label;
}

// A drop-down whose open list stays inside the main window: moved up where it would run past the
// bottom edge, and cut to the window's height (scrolling) where it is taller than the window.
class DropDown : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    QComboBox::showPopup();
    QWidget* list = view()->window();
    if (list == window()) return;
    const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    QRect g = list->geometry();
    g.setHeight(std::min(g.height(), area.height()));
    if (g.bottom() > area.bottom()) g.moveBottom(area.bottom());
    if (g.top() < area.top()) g.moveTop(area.top());
    list->setGeometry(g);
  }
};

QComboBox* makeDropDown(const QStringList& options, const QString& placeholder, QWidget* parent,
                        const char* name) {
  auto* box = new DropDown(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setFocusPolicy(Qt::NoFocus);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  box->addItems(options);
  box->setMaxVisibleItems(std::max<int>(options.size(), 1));
  box->setPlaceholderText(placeholder);
  box->setCurrentIndex(-1);
  return box;
}

QPushButton* makeButton(const QString& caption, QWidget* parent, const char* name) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

QStringList toList(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& t : texts) list.append(qt(t));
  return list;
}

}  // namespace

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

// The window's pixels that `painter` draws into when it paints a widget on screen: the backing
// store's image, 32 bits a pixel, reached by moving and scaling. Null otherwise (a grab, a
// graphics effect, another kind of surface).
const QImage* screenPixels(const QWidget& widget, QPainter& painter) {
  const QBackingStore* store = widget.backingStore();
  const QPaintEngine* engine = painter.paintEngine();
  if (store == nullptr || engine == nullptr || engine->paintDevice() == nullptr ||
      engine->paintDevice() != const_cast<QBackingStore*>(store)->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image ||
      painter.deviceTransform().type() > QTransform::TxScale) {
    return nullptr;
  }
  const auto* image = static_cast<const QImage*>(engine->paintDevice());
  return image->depth() == 32 ? image : nullptr;
}

// A digest of every eighth row of the pixels of `rect`, cheap enough for every paint: whether
// the image still holds what was left there, or was made anew or drawn over as a whole (a
// window's backing store when it is resized, say). Two running sums (Fletcher's) of the pixels in
// four lanes, so that pixels changed, moved or swapped change it.
quint64 fingerprint(const QImage& image, const QRect& rect) {
  quint32 sum[4] = {}, sumOfSums[4] = {};
  const std::size_t bytes = std::size_t(rect.width()) * 4;
  for (int y = rect.top(); y <= rect.bottom(); y += 8) {
    const uchar* row = image.constScanLine(y) + std::size_t(rect.left()) * 4;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sumOfSums));
    for (; i + 16 <= bytes; i += 16) {
      a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
      b = _mm_add_epi32(b, a);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sum), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sumOfSums), b);
#endif
    for (; i + 4 <= bytes; i += 4) {
      quint32 word;
      std::memcpy(&word, row + i, 4);
      sum[i / 4 % 4] += word;
      sumOfSums[i / 4 % 4] += sum[i / 4 % 4];
    }
    sumOfSums[0] += quint32(y);
  }
  quint64 digest = 0;
  for (int lane = 0; lane < 4; ++lane) {
    digest = (digest ^ sum[lane]) * 0x9E3779B97F4A7C15ull;
    digest = (digest ^ sumOfSums[lane]) * 0x9E3779B97F4A7C15ull;
  }
  return digest;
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
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
          const QRectF outline = font.boundingRect(glyphs[i]);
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

  // A piece as it was last drawn into the window: its text, where, and the window's pixels its
  // ink may reach.
  struct Drawn {
    QString key;
    QPointF at;
    QRect pixels;
    const Piece* piece;  // only while it is being drawn
  };
  // What this label last left in the window's pixels, so that the next paint can keep what did
  // not change: with the same pieces in the same places, the same pixels would be drawn again.
  struct Screen {
    bool valid = false;
    QRect rect;
    QTransform transform;
    QPointF origin;
    bool clip = false;
    QImage::Format format = QImage::Format_Invalid;
    quint64 fingerprint = 0;
    std::vector<Drawn> drawn;
  };

  bool current = false;  // `text` is laid out in the label's font
  QString text;
  bool whole = true;  // left to QLabel
  std::unordered_map<QString, Piece, QStringHash> pieces;
  std::vector<Placed> placed;
  std::vector<Line> lines;
  qreal width = 0, height = 0;
  qsizetype laidOut = 0;
  Screen screen;
  qsizetype drawnPieces = 0;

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
};

ListLabel::ListLabel(QWidget* parent) : QLabel(parent), pieces_(std::make_unique<Pieces>()) {
  // Qt paints nothing beneath the label, so that what it left in the window is still there at
  // its next paint; it paints its background itself, as the window paints it for a plain label.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

ListLabel::~ListLabel() = default;

bool ListLabel::fromPieces() const {
  const Qt::Alignment horizontal = Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify;
  if (textFormat() != Qt::PlainText || wordWrap() || (alignment() & horizontal) || indent() > 0 ||
      frameWidth() != 0 || buddy() != nullptr ||
      (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
    return false;
  }
  if (!pieces_->current || text() != pieces_->text) pieces_->layOut(text(), font());
  return !pieces_->whole;
}

QSize ListLabel::sizeHint() const {
  ensurePolished();
  if (!fromPieces()) return QLabel::sizeHint();
  const int extra = 2 * margin();
  const QMargins m = contentsMargins();
  return QSize(qCeil(pieces_->width) + extra + m.left() + m.right(),
               qCeil(pieces_->height) + extra + m.top() + m.bottom())
      .expandedTo(minimumSize());
}

// A text that is not wrapped has one size.
QSize ListLabel::minimumSizeHint() const {
  ensurePolished();
  if (!fromPieces()) return QLabel::minimumSizeHint();
  return sizeHint();
}

qsizetype ListLabel::cachedPieces() const {
  fromPieces();
  return static_cast<qsizetype>(pieces_->pieces.size());
}

qsizetype ListLabel::piecesLaidOut() const {
  fromPieces();
  return pieces_->laidOut;
}

qsizetype ListLabel::piecesDrawn() const { return pieces_->drawnPieces; }

void ListLabel::paintEvent(QPaintEvent* event) {
  Pieces& p = *pieces_;
  QPainter painter(this);
  const QBrush background = palette().brush(backgroundRole());
  painter.setBrushOrigin(-mapTo(window(), QPoint()));
  if (!fromPieces() || !isEnabled()) {
    p.screen.valid = false;
    painter.fillRect(rect(), background);
    painter.end();
    QLabel::paintEvent(event);
    return;
  }
  const int m = margin();
  const QRectF r(contentsRect().adjusted(m, m, -m, -m));

  // As the plain label draws: the lines up to the first that reaches the bottom edge, placed as
  // a block by the alignment, and clipped to the rectangle where they do not fit.
  const auto& lines = p.lines;
  std::size_t count = 0;
  qreal blockHeight = 0, blockWidth = 0;
  while (count < lines.size()) {
    const Pieces::Line& line = lines[count++];
    blockHeight = line.top + line.ascent + line.descent;
    blockWidth = std::max(blockWidth, line.width);
    if (blockHeight >= r.height()) break;
  }
  qreal y = 0;
  if (alignment() & Qt::AlignBottom) {
    y = r.height() - blockHeight;
  } else if (alignment() & Qt::AlignVCenter) {
    y = (r.height() - blockHeight) / 2;
  }
  const QPointF origin(r.x(), r.y() + y);
  const bool clip = !r.contains(QRectF(origin, QSizeF(blockWidth, blockHeight)));

  // The pieces in drawing order, where they go, and which of the window's pixels each may reach.
  const QTransform toDevice = painter.deviceTransform();
  std::vector<Pieces::Drawn> drawn;
  drawn.reserve(p.placed.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Pieces::Line& line = lines[i];
    for (std::size_t k = line.first; k < line.end; ++k) {
      const Pieces::Placed& placed = p.placed[k];
      // On the line's baseline, after the pieces before it.
      const QPointF at(placed.x, line.top + line.ascent - placed.piece->ascent);
      const QRect pixels = toDevice.mapRect(placed.piece->ink.translated(at + origin))
                               .toAlignedRect()
                               .adjusted(-1, -1, 1, 1);
      drawn.push_back({placed.piece->key, at, pixels, placed.piece});
    }
  }

  // Where this paint may draw, in the window's pixels, and what of it must be drawn afresh. When
  // the whole label is painted on screen (as a new text asks for), its pixels are still those it
  // left there and the pieces lie where they lay: only around the pieces that changed. A paint
  // of a part of it comes from elsewhere (another widget moved off it, say) and draws that part.
  const QImage* screen = screenPixels(*this, painter);
  const QRect deviceRect =
      toDevice.mapRect(QRectF(rect())).toAlignedRect() &
      (screen != nullptr ? screen->rect() : QRect(QPoint(), QSize(1 << 24, 1 << 24)));
  QRegion area = painter.paintEngine()->systemClip();
  area = area.isEmpty() ? QRegion(deviceRect) : area & deviceRect;
  // The whole label, as Qt rounds it to whole pixels at a fractional scale: all of it but for
  // the pixels that its edges only cross.
  const QRect painted = area.boundingRect();
  const bool whole = area.rectCount() == 1 && painted.contains(deviceRect.adjusted(1, 1, -1, -1));
  const Pieces::Screen& last = p.screen;
  const bool kept = screen != nullptr && last.valid && whole && last.rect == painted &&
                    last.transform == toDevice && last.origin == origin && last.clip == clip &&
                    last.format == screen->format() &&
                    fingerprint(*screen, painted) == last.fingerprint;
  QRegion changed;
  if (kept) {
    const std::size_t both = std::max(last.drawn.size(), drawn.size());
    for (std::size_t i = 0; i < both; ++i) {
      const bool old = i < last.drawn.size(), now = i < drawn.size();
      if (old && now && last.drawn[i].key == drawn[i].key && last.drawn[i].at == drawn[i].at)
        continue;
      if (old) changed += last.drawn[i].pixels;
      if (now) changed += drawn[i].pixels;
    }
  }
  const QRegion fresh = kept ? area & changed : area;

  if (!fresh.isEmpty()) {
    painter.save();
    painter.setWorldTransform(toDevice.inverted());  // the clip in the window's pixels
    painter.setClipRegion(fresh);
    painter.setWorldTransform(QTransform());
    painter.fillRect(rect(), background);
    if (clip) painter.setClipRect(r, Qt::IntersectClip);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    for (const Pieces::Drawn& piece : drawn) {
      if (!fresh.intersects(piece.pixels)) continue;
      QTextLine text = piece.piece->layout.lineAt(0);
      text.setPosition(piece.at);
      text.draw(&painter, origin);
      ++p.drawnPieces;
    }
    painter.restore();
  }

  // What the window holds now, when this paint drew all that changed there. A paint elsewhere
  // (a grab) leaves the window as it was.
  if (screen == nullptr) return;
  p.screen.valid = whole;
  if (!p.screen.valid) return;
  p.screen.rect = painted;
  p.screen.transform = toDevice;
  p.screen.origin = origin;
  p.screen.clip = clip;
  p.screen.format = screen->format();
  p.screen.fingerprint = fingerprint(*screen, painted);
  for (Pieces::Drawn& piece : drawn) piece.piece = nullptr;
  p.screen.drawn = std::move(drawn);
}

void ListLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      pieces_->current = false;
      pieces_->pieces.clear();
      pieces_->screen.valid = false;
      break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
      pieces_->screen.valid = false;
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

MainWindow::MainWindow(Context& ctx, FinderTask finder)
    : QWidget(nullptr), ctx_(ctx), finder_(std::move(finder)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(qt(text::kWindowTitle));
  resize(kWindowWidth, kWindowHeight);

  list_ = makeLabel<ListLabel>(QString(), this, "listLabel");
  notice_ = makeLabel(qt(text::kChooseStoreAndModel), this, "noticeLabel");
  state_ = makeLabel(qt(text::kPaused), this, "stateLabel");
  labels_ = std::make_unique<QueuedLabels>(notice_, state_, list_);
  ctx_.labels = labels_.get();

  quantity_ = makeDropDown({QStringLiteral("1"), QStringLiteral("2")},
                           qt(text::kQuantityPlaceholder), this, "quantityBox");
  connect(quantity_, &QComboBox::textActivated, this,
          [this](const QString& text) { ctx_.selectedQuantity.set(text.toStdString()); });
}

MainWindow::~MainWindow() {
  if (ctx_.labels == labels_.get()) ctx_.labels = nullptr;
}

void MainWindow::buildControls(const std::vector<std::string>& storeOptions) {
  instructions_ = makeLabel(qt(text::kInstructions), this, "instructionsLabel");

  store_ = makeDropDown(toList(storeOptions), qt(text::kSelectOne), this, "storeBox");
  connect(store_, &QComboBox::textActivated, this,
          [this](const QString& text) { ctx_.selectedStore.set(text.toStdString()); });

  QStringList models;
  for (auto option : modelOptions) models.append(QString::fromUtf8(option.data(), option.size()));
  model_ = makeDropDown(models, qt(text::kSelectOne), this, "modelBox");
  connect(model_, &QComboBox::textActivated, this,
          [this](const QString& text) { ctx_.selectedModel.set(text.toStdString()); });

  add_ = makeButton(qt(text::kAdd), this, "addButton");
  connect(add_, &QPushButton::clicked, this, [this] { addWatch(ctx_); });
  clear_ = makeButton(qt(text::kClear), this, "clearButton");
  connect(clear_, &QPushButton::clicked, this, [this] { clearWatches(ctx_); });

  selectionRow_ = new QHBoxLayout;
  selectionRow_->setObjectName(QStringLiteral("selectionRow"));
  selectionRow_->setSpacing(themeTable::kPadding);
  selectionRow_->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{store_, model_, add_, clear_}) {
    selectionRow_->addWidget(w);
  }
  // Keeps every control of the row at its smallest width.
  selectionRow_->addStretch(1);

  start_ = makeButton(qt(text::kStart), this, "startButton");
  connect(start_, &QPushButton::clicked, this, [this] { startListening(ctx_); });
  pause_ = makeButton(qt(text::kPause), this, "pauseButton");
  connect(pause_, &QPushButton::clicked, this, [this] { pauseListening(ctx_); });
  for (std::size_t i = 0; i < codeButtons_.size(); ++i) {
    const std::string key(kModelKeys[i]);
    codeButtons_[i] = makeButton(qt(text::kCodeButtons[i]), this, "codeButton");
    codeButtons_[i]->setObjectName(qt("codeButton_" + key));
    connect(codeButtons_[i], &QPushButton::clicked, this, [this, key] {
      // A task of its own per press, never joined: the window must not wait for the service.
      std::thread([ctx = &ctx_, finder = finder_, key] { finder(*ctx, key); }).detach();
    });
  }
  exit_ = makeButton(qt(text::kExit), this, "exitButton");
  connect(exit_, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  statusCaption_ = makeLabel(qt(text::kStatusCaption), this, "statusCaption");

  controlRow_ = new QHBoxLayout;
  controlRow_->setObjectName(QStringLiteral("controlRow"));
  controlRow_->setSpacing(themeTable::kPadding);
  controlRow_->setContentsMargins(0, 0, 0, 0);
  controlRow_->addWidget(quantity_);
  controlRow_->addWidget(start_);
  controlRow_->addWidget(pause_);
  for (auto* button : codeButtons_) controlRow_->addWidget(button);
  controlRow_->addWidget(exit_);
  controlRow_->addStretch(1);
  controlRow_->addWidget(statusCaption_);
  controlRow_->addWidget(state_);

  column_ = new QVBoxLayout;
  column_->setObjectName(QStringLiteral("column"));
  column_->setSpacing(themeTable::kPadding);
  column_->setContentsMargins(themeTable::kPadding, themeTable::kPadding, themeTable::kPadding,
                              themeTable::kPadding);
  column_->addWidget(instructions_);
  column_->addLayout(selectionRow_);
  column_->addWidget(notice_);
  column_->addWidget(list_);
  column_->addStretch(1);
  column_->addLayout(controlRow_);
  // The window can't be made smaller than its content and grows when the content does.
  column_->setSizeConstraint(QLayout::SetDefaultConstraint);
  setLayout(column_);
}

void run(int& argc, char** argv, const std::string& serviceOrigin, const std::string& caFile) {
  initHttp();
  FetchOptions options;
  options.caFile = caFile;
  runWith(argc, argv, defaultRuntime(serviceOrigin, std::move(options)));
}

void runWith(int& argc, char** argv, Runtime runtime, StartupHooks hooks) {
  if (!hooks.monitor) hooks.monitor = [](Context& ctx) { listen(ctx); };
  if (!hooks.finder) hooks.finder = registerCode;

  // Never destroyed: the detached tasks use it until the process ends.
  auto* ctx = new Context;
  ctx->runtime = std::move(runtime);

  // Standard error carries the program's log lines (UTF-8) and nothing else; the toolkit's own
  // diagnostics (missing runtime directories and the like) are not for the user. A fatal one
  // (no display to connect to, say) still says why the program ends.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  });
  // The desktop's own palette and fonts must not override the theme.
  QGuiApplication::setDesktopSettingsAware(false);
  new QApplication(argc, argv);  // never destroyed, as the process ends without returning
  QCoreApplication::setApplicationName(QStringLiteral("dorrin"));
  installTheme();

  auto* window = new MainWindow(*ctx, hooks.finder);
  const std::vector<std::string> storeOptions = stores(*ctx);  // ends the process on failure
  // The context's watch list starts empty.
  window->buildControls(storeOptions);

  std::thread([ctx, monitor = hooks.monitor] { monitor(*ctx); }).detach();

  window->show();
  if (hooks.shown) hooks.shown(*window);
  QApplication::exec();

  // End at once: the monitor, finder tasks and requests in flight are abandoned, not waited for,
  // and no destructor runs under their feet.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace dorrin
