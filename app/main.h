#pragma once
// Start-up and the main window.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;

namespace dorrin {

// The work of one registration-code button press; runs on a task of its own.
using FinderTask = std::function<void(Context& ctx, const std::string& modelKey)>;

inline constexpr const char* kWindowTitle = "iPhone12|Mini|Pro|ProMax";
inline constexpr int kWindowWidth = 750;
inline constexpr int kWindowHeight = 600;
inline constexpr const char* kInstructions =
    "1.首次运行请先获取Apple注册码，确保能正确打开网页\n"
    "2.选择门店和型号，点击添加按钮\n"
    "3.点击开始\n"
    "4.匹配到之后会直接进入门店预购页面，输入注册码选择预约时间即可";
inline constexpr const char* kNoticePrompt = "请选择门店和型号";
inline constexpr const char* kPausedText = "暂停";
inline constexpr const char* kSelectOne = "(Select one)";
inline constexpr const char* kQuantityPlaceholder = "预约台数";
inline constexpr const char* kStatusCaption = "状态: ";
// Captions of the registration-code buttons, in the order of kModelKeys.
inline constexpr std::array<const char*, 4> kCodeButtonCaptions = {"12mini注册码", "12注册码",
                                                                   "12Pro注册码", "ProMax注册码"};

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

  Context& context() const { return ctx_; }
  QLabel* instructionsLabel() const { return instructions_; }
  QComboBox* storeBox() const { return store_; }
  QComboBox* modelBox() const { return model_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* clearButton() const { return clear_; }
  QLabel* noticeLabel() const { return notice_; }
  QLabel* listLabel() const { return list_; }
  QComboBox* quantityBox() const { return quantity_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* codeButton(std::size_t i) const { return codeButtons_.at(i); }
  QPushButton* exitButton() const { return exit_; }
  QLabel* statusCaption() const { return statusCaption_; }
  QLabel* stateLabel() const { return state_; }
  QBoxLayout* column() const { return column_; }
  QBoxLayout* selectionRow() const { return selectionRow_; }
  QBoxLayout* controlRow() const { return controlRow_; }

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
[[noreturn]] void run(int& argc, char** argv, const std::string& serviceOrigin,
                      const std::string& extraCaFile);

// Start-up from the application object on (`init` and the HTTP set-up have run), with a given
// runtime. Never returns.
[[noreturn]] void runWith(int& argc, char** argv, Runtime runtime, StartupHooks hooks = {});

}  // namespace dorrin
