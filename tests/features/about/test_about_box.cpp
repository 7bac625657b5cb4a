// ctest-label: integration
// The about box over the fake update server's release notes and a scripted update state: the header,
// the update line and its pill, the support rows with their copy, and the release cards.

#include "core/reusable_widget/app_toast.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "features/about/about_box.h"
#include "features/update/update_button.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "support/fake_server.h"
#include "support/scripted_update.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// The offer is 1.0.25 build 25, one build above the 1.0.23 build 24 that the header test expects
// for this till. Only the phase varies between callers.
UpdateState offered(UpdatePhase phase) {
    UpdateManifest manifest;
    manifest.version = QStringLiteral("1.0.25");
    manifest.build = 25;
    manifest.zip = UpdateArtifact{QUrl("https://updates.example/k25.zip"), QString(64, u'a'), 1024};
    UpdateState state;
    state.phase = phase;
    state.manifest = manifest;
    return state;
}

// Takes a JSON list only; an object or broken text would give an empty array, not an error.
QJsonArray notes(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void headerAndSupport();
    void releaseCards();
    void notesWhenOffline_data();
    void notesWhenOffline();
    void updateLine_data();
    void updateLine();
    void thePillLeavesForTheUpdatePanel();
    void copyPutsTheTextOnTheClipboard();
    void aTapOnARowOpensItsLink();
    void eachOpeningLoadsAfresh();

private:
    AboutBox* open();
    int notesRequests();
    // The cast is unchecked and holds only because init() overrides updateProvider with a
    // ScriptedUpdate. Drop that override and this is undefined behaviour.
    void put(const UpdateState& state) {
        static_cast<ScriptedUpdate&>(m_container->notifier(updateProvider)).put(state);
    }

    FakeServer m_server;
    std::shared_ptr<MemoryPreferenceStore> m_prefs;
    // Shared with the platform's openUrl function, which holds its own reference, so the list
    // lives as long as either of them.
    std::shared_ptr<QList<QUrl>> m_opened;
    std::unique_ptr<ScopedPlatform> m_platform;
    // Declared before the container, which is given a bare pointer to it: members are destroyed in
    // reverse order, so the timers outlive their user.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<RouteHost> m_host;
};

void TestAboutBox::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Built from the bottom up: the platform, then the timers, the container that uses them, and last
// the host whose screen the box opens over. cleanup() takes them down in the opposite order.
void TestAboutBox::init() {
    QVERIFY(m_server.reset());
    qunsetenv("KELVANE_UPDATE_HOST"); // the notes come from the restaurant server's host
    m_prefs = std::make_shared<MemoryPreferenceStore>();
    m_opened = std::make_shared<QList<QUrl>>();
    Platform platform;
    platform.preferenceStore = m_prefs;
    // Links are only written down and reported as opened, so no browser or mail program starts
    // during the test.
    platform.openUrl = [opened = m_opened](const QUrl& url) {
        opened->append(url);
        return true;
    };
    m_platform = std::make_unique<ScopedPlatform>(std::move(platform));
    m_timers = std::make_unique<ManualTimerSource>();
    // Time for the providers moves only when a test advances m_timers, and the update state is the
    // one a test puts.
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{updateProvider.overrideWith([] { return std::make_shared<ScriptedUpdate>(); })},
        m_timers.get());
    m_host = std::make_unique<RouteHost>();
    auto* theme = new AppThemeScope(m_host.get());
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    m_host->setScreen(new QWidget);
    m_host->resize(1440, 900);
    // This is a global pointer to an object the test owns, so cleanup() has to clear it before the
    // host is destroyed.
    RouteHost::setInstance(m_host.get());
    m_host->show();
}

// Routes close first, while the container handed to the about box still exists. The host goes
// before the container, and the container before the timers it points to.
void TestAboutBox::cleanup() {
    m_host->closeAll();
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_container.reset();
    m_timers.reset();
    m_platform.reset();
}

// showAppAbout() is started without waiting for it to finish, and the top route is read straight
// after. The box therefore has to be up by the time runDetached() returns; if another route or
// none is on top, the result is null, which callers check.
AboutBox* TestAboutBox::open() {
    runDetached(showAppAbout(m_host->screen(), *m_container), QStringLiteral("test: about box"));
    Route* route = m_host->topRoute();
    return route && route->objectName() == QLatin1String("aboutBox")
               ? qobject_cast<AboutBox*>(route->content())
               : nullptr;
}

// Counts by path, since the server records other requests as well.
int TestAboutBox::notesRequests() {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path == QLatin1String("/updates/pos/changelog.json") ? 1 : 0;
    return count;
}

void TestAboutBox::headerAndSupport() {
    AboutBox* box = open();
    QVERIFY(box);
    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains("Kelvane POS"));
    QVERIFY(texts.contains("Version 1.0.23  ·  build 24  ·  Windows"));
    QVERIFY(texts.contains("SUPPORT"));
    QVERIFY(texts.contains("WHAT CHANGED"));
    QStringList captions;
    for (QWidget* row : box->findChildren<QWidget*>(QStringLiteral("aboutContact")))
        captions << row->accessibleName();
    QCOMPARE(captions, QStringList({"Call or WhatsApp", "Email", "Website"}));
    auto* close = box->findChild<QAbstractButton*>(QStringLiteral("aboutClose"));
    QVERIFY(close);
    QCOMPARE(close->toolTip(), QStringLiteral("Close"));
    // The notes arrive later than the box, so the size is measured only once the cards are in it.
    QTRY_VERIFY(!box->releases().isEmpty());
    QVERIFY(box->width() <= AboutBox::kMaxWidth && box->height() <= AboutBox::kMaxHeight);
    // The route is looked up before the click, while the box is sure to be there to ask.
    Route* route = Route::of(box);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!route->isOpen());
}

// No update is put here, so the marks have to come from comparing the entries with the till's own
// 1.0.23 build 24: the newer entry reads AVAILABLE, the matching one THIS ONE, the older ones
// nothing. The entry without a version gets no card, and empty parts of a card leave no separator
// behind.
void TestAboutBox::releaseCards() {
    bool ok = false;
    m_server.control(
        "POST", "/update/changelog",
        {{"changelog", notes(R"([{"version":"1.0.25","build":25,"date":"2024-06-01","notes":["New."]},
                                            {"version":"1.0.23","build":24,"date":"2024-05-02","notes":[" A ","B"]},
                                            {"version":"1.0.22","build":23},
                                            {"version":"0.9"},
                                            {"build":22}])")}},
        &ok);
    QVERIFY(ok);
    AboutBox* box = open();
    QVERIFY(box);
    QTRY_COMPARE(box->releases(),
                 QStringList({"Version 1.0.25|AVAILABLE|2024-06-01|New.",
                              "Version 1.0.23|THIS ONE|2024-05-02|A|B", "Version 1.0.22", "Version 0.9"}));
    QCOMPARE(box->notesMessage(), QString());
    // What was shown is kept for the next time this till is offline.
    QVERIFY(m_prefs->text(QLatin1String(kChangelogKey)).has_value());
}

void TestAboutBox::notesWhenOffline_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("releases");
    QTest::addColumn<QString>("message");
    QTest::newRow("with a stored copy") << true << QStringList{"Version 1.0.22|Stored note."} << "";
    QTest::newRow("without one") << false << QStringList{}
                                 << "No release notes yet. They appear here once this till has been online.";
}

void TestAboutBox::notesWhenOffline() {
    QFETCH(bool, stored);
    QFETCH(QStringList, releases);
    QFETCH(QString, message);
    if (stored)
        QVERIFY(m_prefs->setText(QLatin1String(kChangelogKey),
                                 R"([{"version":"1.0.22","build":23,"notes":["Stored note."]}])"));
    // Has to be set before open(), because opening the box starts the load. init() clears it again
    // for the next test.
    qputenv("KELVANE_UPDATE_HOST", "127.0.0.1:1"); // nothing listens there
    AboutBox* box = open();
    QVERIFY(box);
    QTRY_COMPARE(box->releases(), releases);
    // Without a stored copy the expected list is empty, which can already be true while the load
    // is still running. It is this wait for the message that sees the load end.
    QTRY_COMPARE(box->notesMessage(), message);
}

// The pill and the status text exclude each other: an offered update, whether available or ready,
// leaves the status empty. A state that was never checked reads the same as one that is up to
// date.
void TestAboutBox::updateLine_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("pill"); // "" none
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("checkEnabled");
    UpdateState upToDate;
    upToDate.phase = UpdatePhase::upToDate;
    QTest::newRow("up to date") << upToDate << ""
                                << "Up to date" << true;
    UpdateState checking;
    checking.phase = UpdatePhase::checking;
    QTest::newRow("checking") << checking << ""
                              << "Checking for updates..." << false;
    QTest::newRow("not checked yet") << UpdateState{} << ""
                                     << "Up to date" << true;
    QTest::newRow("available") << offered(UpdatePhase::available) << "Update 1.0.25 available"
                               << "" << true;
    QTest::newRow("ready") << offered(UpdatePhase::ready) << "Update 1.0.25 available"
                           << "" << true;
}

void TestAboutBox::updateLine() {
    QFETCH(UpdateState, state);
    QFETCH(QString, pill);
    QFETCH(QString, status);
    QFETCH(bool, checkEnabled);
    put(state);
    AboutBox* box = open();
    QVERIFY(box);
    // A box without a pill returns null here, which is turned into the "" of the rows.
    QCOMPARE(box->updatePill() ? box->updatePill()->text() : QString(), pill);
    QCOMPARE(box->updateStatus(), status);
    // The check link is looked at only where no pill is shown, so checkEnabled decides nothing in
    // the two rows with an offer.
    if (pill.isEmpty())
        QCOMPARE(box->checkLink()->isEnabled(), checkEnabled);
}

void TestAboutBox::thePillLeavesForTheUpdatePanel() {
    put(offered(UpdatePhase::available));
    AboutBox* box = open();
    QVERIFY(box && box->updatePill());
    Route* about = Route::of(box);
    // The box must be closed as soon as the click returns, while the update panel may come up
    // later and is waited for. A route count of 1 then proves that the panel did not open on top
    // of a box still there.
    QTest::mouseClick(box->updatePill(), Qt::LeftButton);
    QVERIFY(!about->isOpen());
    QTRY_VERIFY(m_host->topRoute() && m_host->topRoute()->objectName() == QLatin1String("updatePanel"));
    QTRY_COMPARE(m_host->routeCount(), 1);
}

void TestAboutBox::copyPutsTheTextOnTheClipboard() {
    AboutBox* box = open();
    QVERIFY(box);
    const QList<QWidget*> rows = box->findChildren<QWidget*>(QStringLiteral("aboutContact"));
    QCOMPARE(rows.size(), 3);
    const SupportContact email = supportContacts().at(1);
    auto* copy = rows.at(1)->findChild<QAbstractButton*>(QStringLiteral("contactCopy"));
    QVERIFY(copy);
    // The clock is taken over before the click, so the toast's two seconds start on it and only
    // advance() moves them. It is released when the test ends.
    const AppClock::TestOverride clock(AppClock::nowUtc());
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), email.copied);
    QVERIFY(AppToast::current());
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Copied ") + email.copied);
    // It stays for 2 s.
    AppClock::advance(std::chrono::milliseconds(1999));
    AppToast::dismissIfDue();
    QVERIFY(AppToast::current());
    // The end is exact: at 1999 ms the toast still stands, and with this last millisecond, at 2000
    // ms, it is due.
    AppClock::advance(std::chrono::milliseconds(1));
    AppToast::dismissIfDue();
    QVERIFY(!AppToast::current());
    // Copying opens nothing.
    QVERIFY(m_opened->isEmpty());
}

void TestAboutBox::aTapOnARowOpensItsLink() {
    AboutBox* box = open();
    QVERIFY(box);
    const QList<QWidget*> rows = box->findChildren<QWidget*>(QStringLiteral("aboutContact"));
    QCOMPARE(rows.size(), 3);
    QList<QUrl> expected;
    for (int i = 0; i < 3; ++i) {
        // An explicit point near the left edge at half the height, in place of the row's centre
        // where mouseClick would land: a row 60 high is hit at (20, 30).
        QTest::mouseClick(rows.at(i), Qt::LeftButton, {}, QPoint(20, rows.at(i)->height() / 2));
        expected << supportContacts().at(i).link;
    }
    // Comparing the whole list checks the order as well as the count: each tap opened one link,
    // its own.
    QCOMPARE(*m_opened, expected);
    QCOMPARE(expected.at(1).scheme(), QStringLiteral("mailto"));
}

void TestAboutBox::eachOpeningLoadsAfresh() {
    AboutBox* box = open();
    QVERIFY(box);
    QTRY_VERIFY(!box->releases().isEmpty());
    // A box of an earlier test may still have had a load on its way.
    const int before = notesRequests();
    QVERIFY(before >= 1);
    Route::of(box)->dismiss();
    // The comma expression moves the timers on before each look, by 0 ms, so work due at once can
    // run; the manual timers would not fire by themselves. The notes' provider must be gone before
    // the box opens again, or the second box could find the first one's notes and ask for nothing.
    QTRY_VERIFY((m_timers->advance(0ms), !m_container->exists(changelogProvider)));
    AboutBox* again = open();
    QVERIFY(again);
    // Exactly one more request: if the first box made one, there are now two.
    QTRY_COMPARE(notesRequests(), before + 1);
    QTRY_VERIFY(!again->releases().isEmpty());
}

// Widgets and the clipboard need a GUI application, so this test does not use the guiless main of
// the model tests.
KELVANE_TEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
