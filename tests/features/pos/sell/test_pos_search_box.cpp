// ctest-label: widget
// The search box of a mode: it reports every edit, clears with its button, and publishes its field
// for the shell only while it is on screen.

#include "core/state/provider.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/theme/metrics.h"
#include "features/pos/sell/pos_search_box.h"
#include "features/pos/sell/search_controller.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include "support/test_main.h"

namespace {

// Drives a search box inside a real window, with its own provider container, and checks what comes
// out of it. Edits pass through the callback given to the box into a list of strings, while the
// field and its focus widget are read back from providers keyed by mode. Publishing waits for the
// event loop after the box is shown, so the tests show the window first and then poll the
// providers. Two later tests leave the providers aside and compare pixels and paint counts.
struct Screen {
    // Declared before the window and so destroyed after it: a box is a child of the window and was
    // handed this container, which must still exist when the box goes.
    ProviderContainer container;
    QWidget window;
    QStringList changes;
    QPushButton* elsewhere;

    Screen() {
        new QVBoxLayout(&window);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
        window.layout()->addWidget(elsewhere);
        window.resize(600, 300);
    }

    // The window owns the box, so a test deletes one only to see what its going does. Each box in
    // a Screen reports into the same changes list.
    PosSearchBox* addBox(PosMode mode) {
        auto* box = new PosSearchBox(
            container, mode, QStringLiteral("Search the menu"),
            [this](const QString& text) { changes << text; }, &window);
        window.layout()->addWidget(box);
        return box;
    }
    // Gives false if the window does not become active in time. The typing tests need an active
    // window, since a field gets the keyboard focus only there.
    bool showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    // Null when nothing is published for the mode.
    QLineEdit* published(PosMode mode) { return container.read(searchControllerProvider(mode)).data(); }
    QWidget* publishedFocus(PosMode mode) { return container.read(searchFieldFocusProvider(mode)).data(); }
};

// Counts the paints a widget gets.
struct PaintCount : QObject {
    int paints = 0;
    // The counter lives on the test's stack and only watches the widget; as a QObject it drops out
    // as a filter when it is destroyed.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The event goes on to the widget, so it still paints. Paints of its children are not
        // counted here, as they reach the children and not this filter.
        return false;
    }
};

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

} // namespace

class TestPosSearchBox : public QObject {
    Q_OBJECT

private slots:
    void typingAndClearingReportTheText();
    void publishesOnceOnScreenForItsModeOnly();
    void aLaterBoxTakesOverAndTheEarlierOneLeavesItAlone();
    void aBoxHiddenBeforeItsFirstFramePublishesNothing();
    void theClearButtonComesAndGoesAtOnce();
    void theHintLooksAsQtPaintsIt_data();
    void theHintLooksAsQtPaintsIt();
    void typingRepaintsTheBoxAndNothingUnderIt();
};

void TestPosSearchBox::typingAndClearingReportTheText() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::sell);
    QVERIFY(s.showActive());
    QCOMPARE(box->field()->placeholderText(), QStringLiteral("Search the menu"));
    box->field()->setFocus();
    // One key at a time, so four characters give four reports, each holding the whole text so far.
    QTest::keyClicks(box->field(), QStringLiteral("  la"));
    QCOMPARE(s.changes, (QStringList{" ", "  ", "  l", "  la"})); // as typed, not trimmed
    auto* clear = box->field()->findChild<QToolButton*>();
    QVERIFY(clear);
    QTRY_VERIFY(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(box->field()->text(), QString());
    // Clearing goes through the same callback as typing and reports the empty text.
    QCOMPARE(s.changes.last(), QString());
}

void TestPosSearchBox::publishesOnceOnScreenForItsModeOnly() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::tables);
    QVERIFY(!s.published(PosMode::tables)); // not before it is on screen
    QVERIFY(s.showActive());
    // Polled, because the box publishes from the event loop and not within show().
    QTRY_COMPARE(s.published(PosMode::tables), box->field());
    QCOMPARE(s.publishedFocus(PosMode::tables), box->field());
    QVERIFY(!s.published(PosMode::sell));
    QVERIFY(!s.publishedFocus(PosMode::takeaway));
    delete box;
    // No event loop runs between the delete and this check, so the box must withdraw its field and
    // focus while it is being destroyed.
    QVERIFY(!s.published(PosMode::tables));
    QVERIFY(!s.publishedFocus(PosMode::tables));
}

void TestPosSearchBox::aLaterBoxTakesOverAndTheEarlierOneLeavesItAlone() {
    Screen s;
    PosSearchBox* first = s.addBox(PosMode::sell);
    QVERIFY(s.showActive());
    QTRY_COMPARE(s.published(PosMode::sell), first->field());
    PosSearchBox* second = s.addBox(PosMode::sell);
    // A child added to a window that is already visible is not shown by its creation alone.
    second->show();
    QTRY_COMPARE(s.published(PosMode::sell), second->field());
    QCOMPARE(s.publishedFocus(PosMode::sell), second->field());
    delete first;
    // The first box may withdraw only what is still its own. If it emptied the providers
    // regardless, the shell would lose the second box's field.
    QCOMPARE(s.published(PosMode::sell), second->field());
    QCOMPARE(s.publishedFocus(PosMode::sell), second->field());
}

void TestPosSearchBox::aBoxHiddenBeforeItsFirstFramePublishesNothing() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::sell);
    s.window.show();
    box->hide(); // gone again before the deferred publish runs
    // Lets the deferred publish run; without this the checks would pass merely because nothing had
    // happened yet.
    QCoreApplication::processEvents();
    QVERIFY(!s.published(PosMode::sell));
    QVERIFY(!s.publishedFocus(PosMode::sell));
}

// Qt's own clear button fades in and out over ten frames; this one is there and gone with the text,
// with Qt's icon and name, and clears as Qt's does.
void TestPosSearchBox::theClearButtonComesAndGoesAtOnce() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::sell);
    // On the stack although it has a parent: it is declared after the Screen, so it is destroyed
    // first and leaves the window before the window deletes its children.
    QLineEdit qtOwn(&s.window);
    qtOwn.setClearButtonEnabled(true);
    s.window.layout()->addWidget(&qtOwn);
    QVERIFY(s.showActive());
    auto* clear = box->field()->findChild<QToolButton*>();
    QVERIFY(clear);
    QVERIFY(!clear->isVisible());

    box->field()->setFocus();
    QTest::keyClicks(box->field(), QStringLiteral("p"));
    // Checked without polling, since the button has to be visible as soon as the key is handled.
    QVERIFY(clear->isVisible());
    QVERIFY(box->field()->findChildren<QPropertyAnimation*>().isEmpty()); // nothing left to fade in

    qtOwn.setText(QStringLiteral("p"));
    auto* qtClear = qtOwn.findChild<QToolButton*>();
    QVERIFY(qtClear);
    QCOMPARE(accessibleName(clear), accessibleName(qtClear));
    QCOMPARE(clear->icon().pixmap(16).toImage(), qtClear->icon().pixmap(16).toImage());
    QCOMPARE(clear->cursor().shape(), Qt::ArrowCursor);

    // Made after the typing, so it counts the clearing alone. QLineEdit sends textEdited for a
    // user's edit but not for setText, so the button has to clear the way a user would.
    QSignalSpy edited(box->field(), &QLineEdit::textEdited);
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(box->field()->text(), QString());
    // One report for the key and one for the button; a clearing reported twice would show here.
    QCOMPARE(s.changes, (QStringList{"p", ""}));
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.at(0).at(0).toString(), QString());
    QVERIFY(!clear->isVisible()); // gone with the text, not fading out
    QVERIFY(box->field()->findChildren<QPropertyAnimation*>().isEmpty());
}

// The empty field's hint is drawn from a kept shaping; it shows as QLineEdit draws its own: the same
// place, font, colour and cut, in light and dark.
void TestPosSearchBox::theHintLooksAsQtPaintsIt_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << 420 << false;
    QTest::newRow("dark") << 420 << true;
    // At 130 pixels the hint has no room to show whole, so the place where it is cut is compared
    // too.
    QTest::newRow("cut at the end") << 130 << false;
}

// Puts the box's field and a plain QLineEdit of the same size, font and hint in one themed window,
// grabs both and compares them pixel by pixel.
void TestPosSearchBox::theHintLooksAsQtPaintsIt() {
    QFETCH(int, width);
    QFETCH(bool, dark);
    const Brightness brightness = dark ? Brightness::dark : Brightness::light;
    ProviderContainer container;
    QWidget window;
    AppThemeScope scope(&window);
    scope.setTheme(AppTheme::fromScheme(resolvedScheme(QString(), brightness), brightness),
                   AppThemeScope::Change::immediate);
    auto* box = new PosSearchBox(container, PosMode::sell, QStringLiteral("Search the menu"), {}, &window);
    auto* plain = new QLineEdit(&window);
    plain->setPlaceholderText(QStringLiteral("Search the menu"));
    plain->setFrame(false);
    plain->setFont(AppFonts::text(Metrics::TextSize::body));
    plain->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
    elsewhere->move(0, 160);
    window.resize(width + 100, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window has no layout, so the box is placed by hand. The events processed next let it
    // settle its inner field, whose geometry is then copied.
    box->setGeometry(0, 0, width, 42);
    QCoreApplication::processEvents();
    // The same size, 100 pixels lower: clear of the box, which is 42 high, and of the button at
    // 160.
    plain->setGeometry(box->field()->geometry().translated(0, 100));
    elsewhere->setFocus(); // neither field has the focus, so neither shows a cursor
    QCoreApplication::processEvents();
    QVERIFY(!box->field()->hasFocus());

    const QImage ours = box->field()->grab().toImage();
    const QImage qts = plain->grab().toImage();
    QCOMPARE(ours.size(), qts.size());
    QCOMPARE(ours, qts);
}

// The box paints every pixel, so a keystroke repaints the box and its field and none of what lies
// under it; its corners show the screen's background.
void TestPosSearchBox::typingRepaintsTheBoxAndNothingUnderIt() {
    Screen s;
    PosSearchBox* box = s.addBox(PosMode::sell);
    QVERIFY(s.showActive());
    box->field()->setFocus();
    // The first character takes the hint away and brings the clear button. It is typed before
    // counting, so the second one changes only the text.
    QTest::keyClicks(box->field(), QStringLiteral("p"));
    QTRY_VERIFY(box->field()->findChildren<QPropertyAnimation*>().isEmpty());
    // Paints still waiting from the first character are delivered now, before the counters exist.
    QCoreApplication::processEvents();

    PaintCount under(&s.window);
    PaintCount field(box->field());
    QTest::keyClicks(box->field(), QStringLiteral("a"));
    // Waiting for the field's own paint first proves that the repaint has happened, so the zero
    // below is not just an early look.
    QTRY_VERIFY(field.paints > 0);
    QCOMPARE(under.paints, 0);
    QCOMPARE(box->grab().toImage().pixelColor(0, 0), AppColorsContext::colors(box).background);
}

KELVANE_TEST_MAIN(TestPosSearchBox)
#include "test_pos_search_box.moc"
