#include "main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "catalogue.h"
#include "code_page_finder.h"
#include "json_reader.h"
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

MainWindow::MainWindow(Context& ctx, FinderTask finder)
    : QWidget(nullptr), ctx_(ctx), finder_(std::move(finder)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(qt(text::kWindowTitle));
  resize(kWindowWidth, kWindowHeight);

  list_ = makeLabel(QString(), this, "listLabel");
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

void run(int& argc, char** argv, const std::string& serviceOrigin, const std::string& extraCaFile) {
  initHttp();
  FetchOptions options;
  options.extraCaFile = extraCaFile;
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
  // That was the main thread's only fetch: what it kept for a next one is freed.
  releaseThreadHttpState();
  json::releaseThreadParser();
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
