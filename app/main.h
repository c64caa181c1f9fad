#pragma once
// Start-up and the main window.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context.h"

class QLabel;

namespace dorrin {

class DropDown;
class ListLabel;

// The work of one registration-code button press; runs on a task of its own.
using FinderTask = std::function<void(Context& ctx, const std::string& modelKey)>;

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
  // Made with the window, laid out with the remaining controls.
  QLabel* notice_ = nullptr;
  ListLabel* list_ = nullptr;
  QLabel* state_ = nullptr;
  DropDown* quantity_ = nullptr;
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
