#pragma once
// Start-up and the main window.

#include <QLabel>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context.h"

class QBoxLayout;
class QComboBox;
class QPushButton;

namespace dorrin {

// The work of one registration-code button press; runs on a task of its own.
using FinderTask = std::function<void(Context& ctx, const std::string& modelKey)>;

// The label of the watch list and the monitor's report. The report is set whole about once a
// second, but from one pass to the next only the time stamp at the start of each line moves on.
// This label draws and sizes its text exactly as a QLabel with the same settings would, but keeps
// the laid-out pieces of the text (each word with the blanks after it, keyed by its text) and lays
// out only the pieces that the previous text did not have; pieces the new text no longer uses are
// dropped. Its text is set with QLabel::setText, which is not virtual: the label takes a new text
// up the next time it is measured or drawn, on the GUI thread. On screen it also keeps what it
// left in the window (Qt paints nothing beneath it; it paints its own background) and draws
// afresh only where a changed piece's glyphs reach, once a digest of its pixels shows them
// untouched. Texts and settings that a plain label lays out in other ways (right-to-left script,
// a frame, wrapping, markup, ...) are left to QLabel itself.
class ListLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ListLabel(QWidget* parent = nullptr);
  ~ListLabel() override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // How many pieces the label keeps now, and how many it has laid out since it was made.
  qsizetype cachedPieces() const;
  qsizetype piecesLaidOut() const;
  // How many pieces it has drawn since it was made.
  qsizetype piecesDrawn() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Pieces;
  // False when QLabel itself has to measure and draw the current text.
  bool fromPieces() const;
  const std::unique_ptr<Pieces> pieces_;
};

inline constexpr int kWindowWidth = 750;
inline constexpr int kWindowHeight = 600;

// The main window. It is built in two steps so that start-up can fetch the store directory
// between them, with the labels already in place and before any window is shown.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // The hidden window with its title and size, the three labels and the quantity drop-down.
  // Points ctx.labels at the window's labels, which any thread may set.
  MainWindow(Context& ctx, FinderTask finder);
  ~MainWindow() override;

  // The remaining controls and the layout.
  void buildControls(const std::vector<std::string>& storeOptions);

  // Widgets and layouts carry object names (storeBox, startButton, codeButton_<model key>,
  // column, ...), by which tests find them.
  Context& context() const { return ctx_; }

 private:
  Context& ctx_;
  FinderTask finder_;
  std::unique_ptr<Labels> labels_;
  QLabel* instructions_ = nullptr;
  QComboBox* store_ = nullptr;
  QComboBox* model_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* clear_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* list_ = nullptr;
  QComboBox* quantity_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* pause_ = nullptr;
  std::array<QPushButton*, 4> codeButtons_{};
  QPushButton* exit_ = nullptr;
  QLabel* statusCaption_ = nullptr;
  QLabel* state_ = nullptr;
  QBoxLayout* column_ = nullptr;
  QBoxLayout* selectionRow_ = nullptr;
  QBoxLayout* controlRow_ = nullptr;
};

// What start-up runs besides the window; tests replace the tasks and look at the shown window.
struct StartupHooks {
  std::function<void(Context&)> monitor;   // default: listen
  FinderTask finder;                       // default: registerCode
  std::function<void(MainWindow&)> shown;  // after show, before the event loop
};

// The program: the whole start-up, the event loop, and the end of the process. Never returns:
// quitting ends the process with status 0, a failed store fetch with status 1.
// `caFile`: the trusted roots in place of the system's ("" for the system's).
[[noreturn]] void run(int& argc, char** argv, const std::string& serviceOrigin,
                      const std::string& caFile);

// Start-up from the application object on (the HTTP set-up has run), with a given
// runtime. Never returns.
[[noreturn]] void runWith(int& argc, char** argv, Runtime runtime, StartupHooks hooks = {});

}  // namespace dorrin
