// The window as assistive technology and automation read it: the list label answers as the plain
// labels do, and tells a reader of each new text. Accessibility is switched on the way a reader
// does it: on Windows by asking the window for its UI Automation root, on Linux by the AT-SPI
// bus of the session that tests/tools/accessibility-session starts.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMetaProperty>
#include <QPushButton>
#include <QtTest>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "drop_down_choice.h"
#include "fakes.h"
#include "gui_test_main.h"
#include "list_label.h"
#include "main.h"
#include "monitor.h"

using namespace dorrin;
using dorrin::testing::choose;
using dorrin::testing::FakeWorld;

namespace {

// What a reader was told since the last clear: one entry per event, the object and the kind.
struct Told {
  QObject* object;
  QAccessible::Event type;
};
std::vector<Told>& told() {
  static std::vector<Told> events;
  return events;
}
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
QStringList& announced() {
  static QStringList messages;
  return messages;
}
QStringList announcements() { return announced(); }
#endif
void record(QAccessibleEvent* event) {
  told().push_back({event->object(), event->type()});
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  if (event->type() == QAccessible::Announcement) {
    const auto* a = static_cast<QAccessibleAnnouncementEvent*>(event);
    QCOMPARE(a->politeness(), QAccessible::AnnouncementPoliteness::Polite);
    announced().append(a->message());
  }
#endif
}
std::size_t nameChanges(QObject* object) {
  std::size_t n = 0;
  for (const Told& t : told()) n += t.object == object && t.type == QAccessible::NameChanged;
  return n;
}

// Switches Qt's accessibility on as a reader's first request does.
void askAsAReader(QWidget* window) {
#ifdef _WIN32
  // UiaRootObjectId: the object id a UI Automation client asks a window for.
  constexpr LPARAM kUiaRootObjectId = -25;
  SendMessageW(reinterpret_cast<HWND>(window->winId()), WM_GETOBJECT, 0, kUiaRootObjectId);
#else
  Q_UNUSED(window);  // the session's accessibility bus switches it on by itself
#endif
}

quint64 stateBits(const QAccessible::State& state) {
  quint64 bits = 0;
  static_assert(sizeof(state) == sizeof(bits));
  std::memcpy(&bits, &state, sizeof(bits));
  return bits;
}

// The answers a reader gets of a widget.
struct Answers {
  QAccessible::Role role;
  QString name, description, value, help;
  quint64 state;
  int children;
};
Answers answersOf(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  if (!iface) return {};
  return {iface->role(),
          iface->text(QAccessible::Name),
          iface->text(QAccessible::Description),
          iface->text(QAccessible::Value),
          iface->text(QAccessible::Help),
          stateBits(iface->state()),
          iface->childCount()};
}

// All of them in one text, so that a difference shows where it lies.
QString described(const Answers& a) {
  return QStringLiteral(
             "role %1, name \"%2\", description \"%3\", value \"%4\", help \"%5\", "
             "state %6, %7 children")
      .arg(int(a.role))
      .arg(a.name, a.description, a.value, a.help)
      .arg(a.state, 0, 16)
      .arg(a.children);
}
void compareAnswers(const Answers& got, const Answers& expected) {
  QCOMPARE(described(got), described(expected));
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeWorld> world_;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<MainWindow> window_;

 private slots:
  void initTestCase() {
    world_ = std::make_unique<FakeWorld>();
    ctx_ = std::make_unique<Context>();
    ctx_->runtime = world_->runtime();
    window_ = std::make_unique<MainWindow>(*ctx_, [](Context&, const std::string&) {});
    window_->buildControls({"R388-北京 三里屯", "R359-上海 南京东路"});
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    askAsAReader(window_.get());
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    // From here on the events come here instead of to the platform.
    QAccessible::installUpdateHandler(record);
  }
  void cleanupTestCase() {
    QAccessible::installUpdateHandler(nullptr);
    window_.reset();
  }
  void init() {
    told().clear();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    announced().clear();
#endif
  }

  // Role, name, description, state and children as Qt's own interface gives them for a plain
  // label with the same text (as the window's labels are set up), and the same events for the
  // same texts set one after another.
  void answersAsAPlainLabel() {
    ListLabel list;
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    for (QWidget* w : {static_cast<QWidget*>(&list), static_cast<QWidget*>(&plain)}) {
      w->setToolTip(QStringLiteral("提示"));
      w->setWhatsThis(QStringLiteral("帮助"));
    }
    const QStringList texts = {QStringLiteral("北京 三里屯 iphone12 64gb 黑色"),
                               QStringLiteral("北京 三里屯 iphone12 64gb 黑色"),
                               QStringLiteral("<b>R1</b> & &&x\n第二行"), QString(),
                               QStringLiteral("1\n2\n3\n")};
    for (const QString& text : texts) {
      list.setText(text);
      plain.setText(text);
      compareAnswers(answersOf(&list), answersOf(&plain));
      QCOMPARE(answersOf(&list).role, QAccessible::StaticText);
      QCOMPARE(answersOf(&list).name, text);
      QCOMPARE(nameChanges(&list), nameChanges(&plain));
    }
    QCOMPARE(nameChanges(&list), std::size_t(4));  // a repeated text is no change

    // A name given by the program wins over the text, and a new text is then no name change.
    list.setAccessibleName(QStringLiteral("监听列表"));
    plain.setAccessibleName(QStringLiteral("监听列表"));
    told().clear();
    list.setText(QStringLiteral("x"));
    plain.setText(QStringLiteral("x"));
    compareAnswers(answersOf(&list), answersOf(&plain));
    QCOMPARE(nameChanges(&list), std::size_t(0));
    QCOMPARE(nameChanges(&plain), std::size_t(0));

    // Disabled and shown: the state follows the widget as the plain label's does.
    list.setEnabled(false);
    plain.setEnabled(false);
    compareAnswers(answersOf(&list), answersOf(&plain));
  }

  // text, margin and alignment are properties of the same names and types as the plain
  // label's, which automation reads and writes.
  void propertiesAsAPlainLabel() {
    ListLabel list;
    for (const char* name : {"text", "margin", "alignment"}) {
      const QMetaObject& ours = ListLabel::staticMetaObject;
      const QMetaObject& plain = QLabel::staticMetaObject;
      const QMetaProperty mine = ours.property(ours.indexOfProperty(name));
      const QMetaProperty theirs = plain.property(plain.indexOfProperty(name));
      QVERIFY2(mine.isValid(), name);
      QCOMPARE(mine.metaType(), theirs.metaType());
      QVERIFY(mine.isReadable() && mine.isWritable());
    }
    QVERIFY(list.setProperty("text", QStringLiteral("北京\n上海")));
    QVERIFY(list.setProperty("margin", 7));
    QVERIFY(list.setProperty("alignment", QVariant::fromValue(Qt::Alignment(Qt::AlignBottom))));
    QCOMPARE(list.text(), QStringLiteral("北京\n上海"));
    QCOMPARE(list.property("text").toString(), QStringLiteral("北京\n上海"));
    QCOMPARE(list.margin(), 7);
    QCOMPARE(list.property("alignment").value<Qt::Alignment>(), Qt::Alignment(Qt::AlignBottom));
  }

  // Each drop-down tells what it asks for, and once an option is chosen, that option too: on
  // Linux as Qt's combo box gives it to AT-SPI (the chosen option as the name, the purpose as
  // the description), on Windows as UI Automation's Name (the purpose) and Value (the option).
  // Buttons are named by their captions.
  void dropDownsTellTheirPurposeAndChoice() {
    const struct {
      const char* box;
      const char* purpose;
      int row;
    } cases[] = {{"storeBox", "门店", 1}, {"modelBox", "型号", 15}, {"quantityBox", "预约台数", 1}};
    for (const auto& c : cases) {
      auto* box = window_->findChild<QComboBox*>(c.box);
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
      QVERIFY(iface);
      QCOMPARE(iface->role(), QAccessible::ComboBox);
      choose(box, c.row);
      const QString chosen = box->itemText(c.row);
#ifdef _WIN32
      QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(c.purpose));
#else
      QCOMPARE(iface->text(QAccessible::Name), chosen);
      QCOMPARE(iface->text(QAccessible::Description), QString::fromUtf8(c.purpose));
#endif
      QCOMPARE(iface->text(QAccessible::Value), chosen);
    }
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
      QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
               button->text());
    }
  }

  // A new notice or state is told once: by its name change, and where Qt can announce, by a
  // polite announcement as well. The list label's report is not announced.
  void noticeAndStateChangesAreTold() {
    auto* notice = window_->findChild<QLabel*>("noticeLabel");
    auto* state = window_->findChild<QLabel*>("stateLabel");
    auto* list = window_->findChild<ListLabel*>("listLabel");
    ctx_->labels->setNotice("已匹配到: 北京 三里屯 iphone12 64gb 黑色, 暂停监听");
    ctx_->labels->setState("监听中");
    ctx_->labels->setState("监听中");  // no change
    ctx_->labels->setList("2020-11-05 09:03:07 北京 三里屯 iphone12 64gb 黑色无货\n");
    QTRY_COMPARE(nameChanges(list), std::size_t(1));
    QCOMPARE(nameChanges(notice), std::size_t(1));
    QCOMPARE(nameChanges(state), std::size_t(1));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QCOMPARE(announcements(),
             QStringList({"已匹配到: 北京 三里屯 iphone12 64gb 黑色, 暂停监听", "监听中"}));
#endif
    ctx_->labels->setState("暂停");
    QTRY_COMPARE(state->text(), QStringLiteral("暂停"));
  }

  // In the window: after an Add and after a pass of the monitor, a reader finds the list label
  // as a static text holding the list, and was told of each new list once.
  void listLabelAfterAnAddAndAPass() {
    auto* list = window_->findChild<ListLabel*>("listLabel");
    QVERIFY(list);
    choose(window_->findChild<QComboBox*>("storeBox"), 0);
    choose(window_->findChild<QComboBox*>("modelBox"), 15);  // iphone12 64gb 黑色-MGGM3CH/A
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"), Qt::LeftButton);
    QTRY_COMPARE(list->text(), QStringLiteral("北京 三里屯 iphone12 64gb 黑色"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), list->text());
    QCOMPARE(nameChanges(list), std::size_t(1));
    // Found from the window down, as a reader walks it.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window_.get());
    QVERIFY(root->indexOfChild(iface) >= 0);

    told().clear();
    ctx_->listening = true;
    runPass(*ctx_);  // the fake service fails every fetch: out of stock
    QTRY_VERIFY(list->text().contains(QStringLiteral("无货")));
    QTest::qWait(50);  // no second event after the first
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), list->text());
    QCOMPARE(nameChanges(list), std::size_t(1));
    QCOMPARE(nameChanges(window_->findChild<QLabel*>("noticeLabel")), std::size_t(0));
    ctx_->listening = false;
  }
};

DORRIN_GUI_TEST_MAIN(AccessibilityTest)

#include "gui_accessibility_test.moc"
