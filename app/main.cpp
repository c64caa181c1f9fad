#include "main.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "announce.h"
#include "catalogue.h"
#include "code_page_finder.h"
#include "drop_down.h"
#include "keyboard_focus.h"
#include "list_label.h"
#include "list_label_accessible.h"
#include "memory_policy.h"
#include "monitor.h"
#include "parent_console.h"
#include "reservation_service.h"
#include "screen_bound.h"
#include "store_directory.h"
#include "texts.h"
#include "theme.h"

namespace dorrin {

namespace {

// The log that the toolkit's message handler, a plain function, writes fatal messages to: the
// runtime's, which lives until the process ends.
const std::function<void(const std::string& line)>* fatalMessageLog = nullptr;

QString qt(const std::string& text) { return QString::fromStdString(text); }
QString qt(const char* text) { return QString::fromUtf8(text); }

// The labels as the other tasks see them. A text is handed to the label's own thread through its
// event queue, so the widget is only ever touched there, and texts arrive in the order they were
// set, whichever task set them.
class QueuedLabels : public Labels {
 public:
  QueuedLabels(QLabel* notice, QLabel* state, ListLabel* list)
      : notice_(notice), state_(state), list_(list) {}
  // A new message or state is announced to a screen reader; the list, which each pass
  // replaces, only raises its name change.
  void setNotice(const std::string& text) override { post(notice_, text, setAnnouncedText); }
  void setState(const std::string& text) override { post(state_, text, setAnnouncedText); }
  void setList(const std::string& text) override {
    post(list_, text, [](ListLabel* label, const QString& value) { label->setText(value); });
  }

 private:
  template <typename Label, typename Set>
  static void post(Label* label, const std::string& text, Set set) {
    QMetaObject::invokeMethod(
        label, [label, value = qt(text), set] { set(label, value); }, Qt::QueuedConnection);
  }
  QLabel* const notice_;
  QLabel* const state_;
  ListLabel* const list_;
};

QLabel* makeLabel(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Store names come from the service: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setMargin(themeTable::kPadding);
  label->setText(text);
  return label;
}

DropDown* makeDropDown(const QStringList& options, const QString& placeholder, const char* purpose,
                       QWidget* parent, const char* name) {
  auto* box = new DropDown(options, placeholder, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setPurpose(qt(purpose));
  return box;
}

QPushButton* makeButton(const QString& caption, QWidget* parent, const char* name) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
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

QBoxLayout* makeRow(const char* name) {
  auto* row = new QHBoxLayout;
  row->setObjectName(QString::fromLatin1(name));
  row->setSpacing(themeTable::kPadding);
  row->setContentsMargins(0, 0, 0, 0);
  return row;
}

}  // namespace

MainWindow::MainWindow(Context& ctx, FinderTask finder)
    : QWidget(nullptr), ctx_(ctx), finder_(std::move(finder)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(qt(text::kWindowTitle));
  resize(kWindowWidth, kWindowHeight);

  installListLabelAccessibility();
  list_ = new ListLabel(this);
  list_->setObjectName(QStringLiteral("listLabel"));
  list_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->setMargin(themeTable::kPadding);
  notice_ = makeLabel(qt(text::kChooseStoreAndModel), this, "noticeLabel");
  state_ = makeLabel(qt(text::kPaused), this, "stateLabel");
  labels_ = std::make_unique<QueuedLabels>(notice_, state_, list_);
  ctx_.labels = labels_.get();

  quantity_ =
      makeDropDown({QStringLiteral("1"), QStringLiteral("2")}, qt(text::kQuantityPlaceholder),
                   text::kQuantityPurpose, this, "quantityBox");
  connect(quantity_, &QComboBox::textActivated, this,
          [this](const QString& text) { ctx_.selectedQuantity.set(text.toStdString()); });
}

MainWindow::~MainWindow() {
  if (ctx_.labels == labels_.get()) ctx_.labels = nullptr;
}

void MainWindow::buildControls(const std::vector<std::string>& storeOptions) {
  QLabel* instructions = makeLabel(qt(text::kInstructions), this, "instructionsLabel");

  DropDown* store = makeDropDown(toList(storeOptions), qt(text::kSelectOne), text::kStorePurpose,
                                 this, "storeBox");
  connect(store, &QComboBox::textActivated, this,
          [this](const QString& text) { ctx_.selectedStore.set(text.toStdString()); });

  QStringList models;
  for (auto option : modelOptions) models.append(QString::fromUtf8(option.data(), option.size()));
  DropDown* model =
      makeDropDown(models, qt(text::kSelectOne), text::kModelPurpose, this, "modelBox");
  connect(model, &QComboBox::textActivated, this,
          [this](const QString& text) { ctx_.selectedModel.set(text.toStdString()); });

  QPushButton* add = makeButton(qt(text::kAdd), this, "addButton");
  connect(add, &QPushButton::clicked, this, [this] { addWatch(ctx_); });
  QPushButton* clear = makeButton(qt(text::kClear), this, "clearButton");
  connect(clear, &QPushButton::clicked, this, [this] { clearWatches(ctx_); });

  QBoxLayout* selectionRow = makeRow("selectionRow");
  for (QWidget* w : std::initializer_list<QWidget*>{store, model, add, clear}) {
    selectionRow->addWidget(w);
  }
  // Keeps every control of the row at its smallest width.
  selectionRow->addStretch(1);

  QPushButton* start = makeButton(qt(text::kStart), this, "startButton");
  connect(start, &QPushButton::clicked, this, [this] { startListening(ctx_); });
  QPushButton* pause = makeButton(qt(text::kPause), this, "pauseButton");
  connect(pause, &QPushButton::clicked, this, [this] { pauseListening(ctx_); });
  std::array<QPushButton*, kModelKeys.size()> codeButtons{};
  for (std::size_t i = 0; i < codeButtons.size(); ++i) {
    const std::string key(kModelKeys[i]);
    codeButtons[i] = makeButton(qt(text::kCodeButtons[i]), this, "codeButton");
    codeButtons[i]->setObjectName(qt("codeButton_" + key));
    connect(codeButtons[i], &QPushButton::clicked, this, [this, key] {
      // A task of its own per press, never joined: the window must not wait for the service.
      std::thread([ctx = &ctx_, finder = finder_, key] { finder(*ctx, key); }).detach();
    });
  }
  QPushButton* exit = makeButton(qt(text::kExit), this, "exitButton");
  connect(exit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  QLabel* statusCaption = makeLabel(qt(text::kStatusCaption), this, "statusCaption");

  QBoxLayout* controlRow = makeRow("controlRow");
  controlRow->addWidget(quantity_);
  controlRow->addWidget(start);
  controlRow->addWidget(pause);
  for (auto* button : codeButtons) controlRow->addWidget(button);
  controlRow->addWidget(exit);
  controlRow->addStretch(1);
  controlRow->addWidget(statusCaption);
  controlRow->addWidget(state_);

  auto* column = new QVBoxLayout;
  column->setObjectName(QStringLiteral("column"));
  column->setSpacing(themeTable::kPadding);
  column->setContentsMargins(themeTable::kPadding, themeTable::kPadding, themeTable::kPadding,
                             themeTable::kPadding);
  column->addWidget(instructions);
  column->addLayout(selectionRow);
  column->addWidget(notice_);
  column->addWidget(list_);
  column->addStretch(1);
  column->addLayout(controlRow);
  // The window can't be made smaller than its content and grows when the content does, up to
  // what its screen can show.
  column->setSizeConstraint(QLayout::SetNoConstraint);
  setLayout(column);
  keepWithinScreen(this);

  // Tab goes through the controls in reading order: row by row, left to right.
  QList<QWidget*> order = {store, model, add, clear, quantity_, start, pause};
  for (auto* button : codeButtons) order.append(button);
  order.append(exit);
  setKeyboardOrder(this, order);
}

void run(int& argc, char** argv, const std::string& serviceOrigin, const std::string& caFile) {
  // Process-wide set-up, before any other thread starts.
  std::FILE* const logTo = attachParentConsole();
  setMemoryPolicy();
  initHttp();
  FetchOptions options;
  options.caFile = caFile;
  runWith(argc, argv, defaultRuntime(serviceOrigin, std::move(options), logTo));
}

void runWith(int& argc, char** argv, Runtime runtime, StartupHooks hooks) {
  if (!hooks.monitor) hooks.monitor = [](Context& ctx) { listen(ctx); };
  if (!hooks.finder) hooks.finder = registerCode;

  // Never destroyed: the detached tasks use it until the process ends.
  auto* ctx = new Context;
  ctx->runtime = std::move(runtime);

  // The runtime's log carries the program's log lines (UTF-8) and nothing else; the toolkit's
  // own diagnostics (missing runtime directories and the like) are not for the user. A fatal one
  // (no display to connect to, say) still says there why the program ends.
  fatalMessageLog = &ctx->runtime.log;
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) (*fatalMessageLog)(message.toStdString());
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
