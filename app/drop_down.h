#pragma once
// The window's drop-downs.

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace dorrin {

class PopupShadow;

// A drop-down with a list of options and a placeholder, at its smallest size, that takes the
// keyboard focus by Tab only. Its open list stays inside the main window and casts the theme's
// shadow.
class DropDown : public QComboBox {
  Q_OBJECT
 public:
  DropDown(const QStringList& options, const QString& placeholder, QWidget* parent);
  ~DropDown() override;

  // What the drop-down asks for, which a screen reader tells beside the chosen option: the
  // accessible name (UI Automation's Name, the option being its Value) and the accessible
  // description (AT-SPI, whose name of a combo box is the chosen option).
  void setPurpose(const QString& purpose);

  void showPopup() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PopupShadow* shadow();
  QPointer<PopupShadow> shadow_;
};

}  // namespace dorrin
