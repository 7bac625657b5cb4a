// ctest-label: widget
// The "Who is paying?" dialog: one search per pause in typing, what the list says, and the choice.

#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/window/route_host.h"
#include "features/customers/customer_picker.h"
#include "features/customers/model/customer_search.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/test_main.h"
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Drives the customer dialog inside a route host while a search answered from memory and a
// hand-moved clock take the place of the real ones. Each test builds its own PickerTill, opens the
// dialog, types or clicks, moves the clock past the typing pause and then reads the list, the
// message or the recorded queries. Opening starts a task that ends when the dialog closes, so each
// test finishes by closing it, through a click or through outcome(), and waiting for that task.
PosCustomer customer(const char* id, const char* name, double points) {
    PosCustomer c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromLatin1(name);
    c.loyaltyPoints = points;
    return c;
}

// A window with a route host over a search that answers from memory and counts its queries.
struct PickerTill {
    // Declared before the container, which keeps its address, so the clock is destroyed after it.
    // The fields the search lambda reaches through this are placed first for the same reason.
    ManualTimerSource timers;
    QStringList searched;
    // A query with no entry gives an empty list, which is how the tests get a search that finds
    // nobody.
    QHash<QString, QList<PosCustomer>> answers;
    bool failing = false;
    ProviderContainer container{{customerSearchProvider.overrideWith(
                                    [this](Ref&, const QString& query) -> QCoro::Task<QList<PosCustomer>> {
                                        // Recorded before the failure check, so a failing search
                                        // still counts as a query.
                                        searched << query;
                                        // The lambda is a coroutine, so the exception is kept in
                                        // its task and comes out where the result is awaited, not
                                        // at the call.
                                        if (failing)
                                            throw std::runtime_error("no connection");
                                        co_return answers.value(query);
                                    })},
                                &timers};
    ProviderContainer::Scope scope{container};
    // Last member, so the window and any dialog in it are destroyed before the container they read
    // from.
    RouteHost host;

    PickerTill() {
        host.setScreen(new QWidget);
        host.resize(1100, 900);
        host.show();
    }

    QCoro::Task<std::optional<PosCustomer>> open() { return pickCustomer(host.screen(), container); }
    // Closes what is still open and gives what the dialog was closed with.
    static std::optional<PosCustomer> outcome(RouteHost& host, QCoro::Task<std::optional<PosCustomer>> task) {
        // Closing has to come first: waitFor runs the event loop until the task ends, and an open
        // dialog would keep it waiting.
        host.closeAll();
        return QCoro::waitFor(std::move(task));
    }
    // Null when no route is open or the top one holds something else. The helpers below use the
    // result unchecked, so call them only while the dialog is open.
    CustomerPicker* picker() const {
        Route* top = host.topRoute();
        return top ? qobject_cast<CustomerPicker*>(top->content()) : nullptr;
    }
    // Replaces the whole text and does not add keys, so each call passes everything typed so far.
    void type(const QString& text) {
        auto* search = picker()->findChild<QLineEdit*>("customerSearch");
        search->setText(text);
    }
    // A hidden label reads as an empty string, so text left in it does not count as shown.
    QString message() const {
        auto* label = picker()->findChild<QLabel*>("customerMessage");
        return label->isVisibleTo(picker()) ? label->text() : QString();
    }
    QList<QAbstractButton*> rows() const { return picker()->findChildren<QAbstractButton*>("customerRow"); }
};

} // namespace

class TestCustomerPicker : public QObject {
    Q_OBJECT

private slots:
    void fastTypingSendsOneSearch();
    void listSays_data();
    void listSays();
    void rowsShowWholePoints();
    void tappingARowChoosesThatCustomer();
    void closingDropsAPendingSearch();
    void sizeFollowsTheWindow_data();
    void sizeFollowsTheWindow();
};

// Each key has to restart the wait. The keys are 200 ms apart, so a wait counted from the first
// one would end at 300 ms, while "an" is in the field, and a second query would be recorded here.
void TestCustomerPicker::fastTypingSendsOneSearch() {
    PickerTill till;
    auto task = till.open();
    QVERIFY(till.picker());
    QCOMPARE(till.searched, QStringList{""}); // everyone first
    for (const char* text : {"a", "an", "ani", "anit"}) {
        till.type(QString::fromLatin1(text));
        till.timers.advance(200ms);
    }
    // 800 ms have passed in all, but only 200 ms since the last key.
    QCOMPARE(till.searched, QStringList{""});
    till.timers.advance(100ms); // 300 ms after the last key
    QTRY_COMPARE(till.searched, (QStringList{"", "anit"}));
    QCOMPARE(till.picker()->query(), QStringLiteral("anit"));
    PickerTill::outcome(till.host, std::move(task));
}

void TestCustomerPicker::listSays_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("message");

    QTest::newRow("nobody at all") << "" << false << "No customers yet.";
    QTest::newRow("blanks are everyone") << "   " << false << "No customers yet.";
    QTest::newRow("no match") << "zz" << false << "Nobody matches that.";
    QTest::newRow("a failed search") << "zz" << true << "Could not search customers.";
}

void TestCustomerPicker::listSays() {
    QFETCH(QString, typed);
    QFETCH(bool, failing);
    QFETCH(QString, message);

    PickerTill till;
    // Set before opening, so the search made on opening fails as well.
    till.failing = failing;
    auto task = till.open();
    QVERIFY(till.picker());
    // With nothing typed the message has to come from the search made on opening.
    if (!typed.isEmpty()) {
        till.type(typed);
        // Uses the dialog's own constant, so these rows keep working if the pause is changed;
        // fastTypingSendsOneSearch spells out 300 ms instead.
        till.timers.advance(kCustomerSearchDebounce);
    }
    QTRY_COMPARE(till.message(), message);
    QCOMPARE(till.picker()->query(), typed); // as typed, not trimmed
    QVERIFY(till.rows().isEmpty());
    PickerTill::outcome(till.host, std::move(task));
}

// Points are rounded to a whole number, 12.5 to 13, and a customer with 0 points gets no points
// label, so two rows give one label.
void TestCustomerPicker::rowsShowWholePoints() {
    PickerTill till;
    till.answers.insert(QString(), {customer("c1", "Mira Tan", 12.5), customer("c2", "Ola Berg", 0)});
    auto task = till.open();
    QTRY_COMPARE(till.rows().size(), 2);
    const QList<QLabel*> points = till.picker()->findChildren<QLabel*>("customerRowTrailing");
    QCOMPARE(points.size(), 1);
    QCOMPARE(points[0]->text(), QStringLiteral("13 points"));
    // The label's direct parent is the row, which carries the customer's id; this ties the 13
    // points to the right customer.
    QCOMPARE(points[0]->parentWidget()->property("customerId").toString(), QStringLiteral("c1"));
    PickerTill::outcome(till.host, std::move(task));
}

void TestCustomerPicker::tappingARowChoosesThatCustomer() {
    PickerTill till;
    // Only this query has an answer, so a row can appear only after the typed search has run.
    till.answers.insert(QStringLiteral("ola"), {customer("c2", "Ola Berg", 40)});
    auto task = till.open();
    QVERIFY(till.picker());
    till.type(QStringLiteral("ola"));
    till.timers.advance(kCustomerSearchDebounce);
    QTRY_COMPARE(till.rows().size(), 1);
    QTest::mouseClick(till.rows()[0], Qt::LeftButton);
    // The click closes the dialog itself, so the task ends without outcome().
    const std::optional<PosCustomer> chosen = QCoro::waitFor(std::move(task));
    QCOMPARE(chosen, std::optional<PosCustomer>(customer("c2", "Ola Berg", 40)));
}

void TestCustomerPicker::closingDropsAPendingSearch() {
    PickerTill till;
    auto task = till.open();
    QVERIFY(till.picker());
    till.type(QStringLiteral("mira"));
    // The clock has not moved since typing, so the search is still waiting when the dialog closes.
    QTest::mouseClick(till.picker()->findChild<QAbstractButton*>("customerClose"), Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(task)).has_value());
    // Well past the pause; the events are then run so that a late query would be recorded before
    // the check.
    till.timers.advance(1s);
    QCoreApplication::processEvents();
    QCOMPARE(till.searched, QStringList{""});
}

// The expected heights agree with the window height less 160, kept between 320 and 620: 1000 gives
// 840, cut to 620; 700 gives 540; 400 gives 240, raised to 320. The width stays 620.
void TestCustomerPicker::sizeFollowsTheWindow_data() {
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<QSize>("size");
    QTest::newRow("tall") << 1000 << QSize(620, 620);
    QTest::newRow("between") << 700 << QSize(620, 540);
    QTest::newRow("short") << 400 << QSize(620, 320);
}

void TestCustomerPicker::sizeFollowsTheWindow() {
    QFETCH(int, windowHeight);
    QFETCH(QSize, size);
    PickerTill till;
    // Resized before opening, so the dialog meets the final height from the start.
    till.host.resize(1100, windowHeight);
    auto task = till.open();
    QVERIFY(till.picker());
    QCOMPARE(till.picker()->sizeHint(), size);
    PickerTill::outcome(till.host, std::move(task));
}

KELVANE_TEST_MAIN(TestCustomerPicker)
#include "test_customer_picker.moc"
