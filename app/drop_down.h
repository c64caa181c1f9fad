#pragma once
// The window's drop-downs.

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace dorrin {

class PopupShadow;

// A drop-down with a list of options and a placeholder, at its smallest size, that never takes
// the keyboard focus. Its open list stays inside the main window and casts the theme's shadow.
class DropDown : public QComboBox {
  Q_OBJECT
 public:
  DropDown(const QStringList& options, const QString& placeholder, QWidget* parent);
  ~DropDown() override;

  void showPopup() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PopupShadow* shadow();
  QPointer<PopupShadow> shadow_;
};

}  // namespace dorrin
