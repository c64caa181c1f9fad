#pragma once
// The label of the watch list and the monitor's report.

#include <QString>
#include <QWidget>
#include <memory>

namespace dorrin {

// Plain text, one row a line, never wrapped, drawn and sized exactly as a QLabel with the same
// text, font, margin and alignment. Setting a text repaints only what changed.
class ListLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ListLabel(QWidget* parent = nullptr);
  ~ListLabel() override;

  QString text() const;
  void setText(const QString& text);
  // Back to no text at all, as a label that was never given one.
  void clear();

  int margin() const { return margin_; }
  void setMargin(int margin);
  Qt::Alignment alignment() const { return alignment_; }
  void setAlignment(Qt::Alignment alignment);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // How many pieces of text the label keeps laid out now, and how many it has laid out since it
  // was made.
  qsizetype cachedPieces() const;
  qsizetype piecesLaidOut() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Pieces;
  bool fromPieces() const;
  QRect textRect() const;
  const std::unique_ptr<Pieces> pieces_;
  int margin_ = 0;
  // A plain label that was never given a text is as large as one character.
  bool hadText_ = false;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace dorrin
