#pragma once
// The label of the watch list and the monitor's report.

#include <QString>
#include <QWidget>
#include <memory>

namespace dorrin {

// Plain text, one row a line, never wrapped, drawn and sized exactly as a QLabel with the same
// text, font, margin and alignment. Setting a text repaints only what changed. To assistive
// technology and automation it is a label as well: the same properties, the same accessible
// answers, and the same name-change event at each new text.
class ListLabel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)
  Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
  Q_PROPERTY(int margin READ margin WRITE setMargin)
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
  void showText(const QString& text);
  bool fromPieces() const;
  QRect textRect() const;
  const std::unique_ptr<Pieces> pieces_;
  int margin_ = 0;
  // A plain label that was never given a text is as large as one character.
  bool hadText_ = false;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace dorrin
