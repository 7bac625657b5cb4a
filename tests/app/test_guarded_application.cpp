// ctest-label: widget
// Handlers that throw while an event is delivered: logged under "error", the process goes on, and a
// guarded screen part shows "Something went wrong here." in its place.
#include "app/guarded_application.h"
#include "core/file_log/file_log.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/key_capture.h"
#include "core/reusable_widget/stepper.h"
#include "core/reusable_widget/tap_scale.h"
#include "core/window/guarded_part.h"
#include "features/checkout/amount_keypad.h"
#include "features/tables/table_search.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>
#include "support/test_main.h"

namespace {

// Throws from inside Qt's virtual event handlers, but only once a flag is set, so that the window
// can be shown and painted normally first.
class Throwing : public QWidget {
public:
    bool failPaint = false;
    bool failPress = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (failPaint)
            throw std::runtime_error("tile paint broke");
    }
    void mousePressEvent(QMouseEvent*) override {
        if (failPress)
            throw std::runtime_error("press handler broke");
    }
};

// The first button whose text matches exactly, at any depth; null when there is none.
QPushButton* findButton(QWidget* inside, const QString& text) {
    for (QPushButton* button : inside->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// Makes builders, event handlers and control actions throw, then looks at three things: the log
// file, the failure label in the guarded part, and whether the widget that failed is gone. All
// tests write to one log folder, set once in initTestCase.
class TestGuardedApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void failedBuild();
    void failedHandler_data();
    void failedHandler();
    void failedAction_data();
    void failedAction();

private:
    QString log() const;
    QTemporaryDir m_logDir;
};

void TestGuardedApplication::initTestCase() {
    // The run's own error hooks, over a log folder of the test's.
    catchEverything();
    FileLog::setFolderResolver([this] { return m_logDir.path(); });
}

// Flushes first, so that lines still waiting to be written are in the file when it is read. A log
// with no path or one that cannot be opened reads as empty, which lets the QTRY checks simply ask
// again.
QString TestGuardedApplication::log() const {
    FileLog::flush();
    const std::optional<QString> path = FileLog::path();
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The builder runs within GuardedPart's constructor, so failed() and the label can be checked at
// once. Only the log line is waited for.
void TestGuardedApplication::failedBuild() {
    GuardedPart part([]() -> QWidget* { throw std::runtime_error("bill panel broke"); });
    QVERIFY(part.failed());
    QVERIFY(!part.part());
    auto* notice = part.findChild<QLabel*>("failedPart");
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Something went wrong here."));
    QCOMPARE(notice->font().pixelSize(), 13);
    QCOMPARE(notice->contentsMargins(), QMargins(12, 12, 12, 12));
    QTRY_VERIFY(log().contains(QStringLiteral("bill panel broke")));

    // The counterpart: a builder that returns a widget leaves no failure and no label.
    GuardedPart fine([] { return new QLabel(QStringLiteral("Bill")); });
    QVERIFY(!fine.failed());
    QVERIFY(!fine.findChild<QLabel*>("failedPart"));
}

// Paint and press reach the widget by different routes, so both are tried in a part. The last row
// has no part around the widget, which leaves only the application to catch the error.
void TestGuardedApplication::failedHandler_data() {
    QTest::addColumn<bool>("paint");
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<QString>("message");
    QTest::newRow("paint, in a part") << true << true << "tile paint broke";
    QTest::newRow("press, in a part") << false << true << "press handler broke";
    QTest::newRow("press, outside any part") << false << false << "press handler broke";
}

void TestGuardedApplication::failedHandler() {
    QFETCH(bool, paint);
    QFETCH(bool, guarded);
    QFETCH(QString, message);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // A QPointer turns null when its widget is deleted; that is how the test sees that a failed
    // part has dropped its content.
    QPointer<Throwing> throwing = new Throwing;
    throwing->setMinimumSize(100, 60);
    GuardedPart* part = nullptr;
    if (guarded) {
        // The widget was made beforehand and the builder only hands it over, so the test keeps
        // hold of it to set its flags.
        part = new GuardedPart([&] { return throwing.data(); });
        layout->addWidget(part);
    } else {
        layout->addWidget(throwing);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    if (paint) {
        // Set only now, after the window is exposed; set earlier, the first paint would already
        // fail.
        throwing->failPaint = true;
        window.grab(); // paints everything now, through the application
    } else {
        throwing->failPress = true;
        QTest::mouseClick(throwing, Qt::LeftButton);
    }
    QTRY_VERIFY(log().contains(message));
    if (guarded) {
        // Waited for rather than checked at once, since the label need not be there when the event
        // returns, nor the old widget gone.
        QTRY_VERIFY(part->findChild<QLabel*>("failedPart"));
        QTRY_VERIFY(!throwing);
    } else {
        // With no part around it nothing replaces the widget, so it must outlive its own error.
        QVERIFY(throwing);
        throwing->failPress = false;
    }
    // The application goes on handling events.
    QCoreApplication::processEvents();
    QVERIFY(window.isVisible());
}

// The actions of our own tap targets and keypads fail on our side of Qt's event delivery: the error is
// logged under "error" with what failed, never reaches the application's last net, and the part that
// holds the control shows its failure text as before.
void TestGuardedApplication::failedAction_data() {
    // The first column picks the control to build and goes into the error text; the second is what
    // the log must name as failed. Button, tile and amount pad key all log "tap".
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("what");
    QTest::newRow("dialog button") << "button" << "tap";
    QTest::newRow("tile") << "tile" << "tap";
    QTest::newRow("stepper") << "stepper" << "stepper";
    QTest::newRow("keypad, Enter") << "keys" << "key";
    QTest::newRow("amount pad key") << "amount"
                                    << "tap";
    QTest::newRow("table search, typed") << "search"
                                         << "search";
}

void TestGuardedApplication::failedAction() {
    QFETCH(QString, control);
    QFETCH(QString, what);
    // Carries the control's name, so a row cannot be satisfied by a line that another row left in
    // the same log: the tile's text is "tile action broke".
    const QString message = control + QStringLiteral(" action broke");
    // Captures the message by value, so each control can keep its own copy of the handler.
    const auto fail = [message] { throw std::runtime_error(message.toStdString()); };

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QPointer<QWidget> target;
    // Runs during construction, which is why capturing locals by reference works and target is set
    // before the part is laid out. A control name not listed falls through to KeyCapture; that is
    // the "keys" row.
    auto* part = new GuardedPart([&]() -> QWidget* {
        if (control == QLatin1String("button"))
            target = new DialogButton(QStringLiteral("Send"), fail);
        else if (control == QLatin1String("tile"))
            target = new TapScale(new QLabel(QStringLiteral("Dal")), fail);
        else if (control == QLatin1String("stepper"))
            target = new Stepper(Stepper::Look{QSize(40, 40), ButtonVariant::key, QFont(), 40, QFont()},
                                 Stepper::Names{QStringLiteral("minus"), QStringLiteral("count"),
                                                QStringLiteral("plus")},
                                 [fail](int) { fail(); });
        else if (control == QLatin1String("amount"))
            target = new AmountPad([fail](const QString&) { fail(); }, false);
        else if (control == QLatin1String("search"))
            target = new TableSearchField([fail](const QString&) { fail(); });
        else
            target = new KeyCapture(KeyCapture::Actions{{}, fail, {}, false}, new QLabel(QStringLiteral("0")));
        // Gives the controls a size that can be clicked, whatever their content asks for.
        target->setMinimumSize(100, 60);
        return target.data();
    });
    layout->addWidget(part);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Each control is worked the way its action is reached: the stepper by its plus key, the
    // keypad by Return, the amount pad by its "7", the search by typing. Button and tile take a
    // click on themselves. The casts hold because the same name chose the type in the builder.
    if (control == QLatin1String("stepper"))
        QTest::mouseClick(static_cast<Stepper*>(target.data())->plusKey(), Qt::LeftButton);
    else if (control == QLatin1String("keys"))
        QTest::keyClick(target, Qt::Key_Return);
    else if (control == QLatin1String("amount"))
        QTest::mouseClick(findButton(target, QStringLiteral("7")), Qt::LeftButton);
    else if (control == QLatin1String("search"))
        QTest::keyClicks(static_cast<TableSearchField*>(target.data())->lineEdit(), QStringLiteral("T"));
    else
        QTest::mouseClick(target, Qt::LeftButton);

    // One line of the log each: the tag, then what failed and the error, the break between written "\n".
    QTRY_VERIFY(log().contains(QStringLiteral("  error   ") + what + QStringLiteral("\\n") + message));
    // Caught before Qt's frames: the application's net saw nothing of it.
    QVERIFY(!log().contains(QRegularExpression(QStringLiteral("failed on event \\d+\\\\n") + message)));
    // The error was caught in the control's own code, yet the part around it must still show its
    // label and delete the control.
    QTRY_VERIFY(part->findChild<QLabel*>("failedPart"));
    QTRY_VERIFY(!target);
    QCoreApplication::processEvents();
    QVERIFY(window.isVisible());
}

// Runs under GuardedApplication because Qt itself does not catch what an event handler throws;
// under a plain QApplication the errors of failedHandler would end the run.
KELVANE_TEST_WITH_APP(TestGuardedApplication, GuardedApplication)

#include "test_guarded_application.moc"
