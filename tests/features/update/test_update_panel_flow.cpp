// ctest-label: integration
// The update panel's main button pressed as a cashier would, over the real update service and the fake
// update server: download, cancel, download again, install (the zip swapped into the program folder)
// and restart now.

#include "core/reusable_widget/close_guard.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/update/model/update_notifier.h"
#include "features/update/update_button.h"
#include "features/update/update_panel.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "support/fake_server.h"
#include "support/fake_window_control.h"
#include "support/zip_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_main.h"

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives the marker "<missing>", so a failed comparison tells an
// absent file from an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The server starts once for the class, while init() gives each run a fresh folder, platform,
// clock, container and host. The test drives the panel only through its main button, then reads
// the result from the service's state, the files on disk, and the starts and exits recorded by the
// fakes.
class TestUpdatePanelFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadCancelInstallAndRestart();

private:
    // Serves the zip under the release's name, held half sent when asked, and offers it as build 25.
    void offer(const QByteArray& zip, bool hold);
    void press();
    UpdateButton* button() const { return m_panel->mainButton(); }
    // Reads through the container on each call, so a QTRY macro that repeats the expression sees
    // the newest phase.
    const UpdateState& state() { return m_container->read(updateProvider); }
    // The same path is handed to the platform as the running program, so this is the file the
    // install replaces.
    QString program() const { return m_dir->filePath("app/kelvanetill.exe"); }
    QString download() const { return m_dir->filePath("tmp/kelvanetill-updates/kelvane-1.0.25.zip"); }

    FakeServer m_server;
    FakeWindowControl m_window;
    QStringList m_started;
    // Exit codes land here through the exit handler set in init(), so the test process itself
    // keeps running.
    QList<int> m_exits;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<RouteHost> m_host;
    // Borrowed from the open route, which is why cleanup() clears it before the routes close.
    UpdatePanel* m_panel = nullptr;
};

void TestUpdatePanelFlow::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
    qunsetenv("KELVANE_UPDATE_HOST");
}

void TestUpdatePanelFlow::init() {
    QVERIFY(m_server.reset());
    m_dir = std::make_unique<QTemporaryDir>();
    m_started.clear();
    m_exits.clear();
    // The handler captures this fixture, so cleanup() puts an empty one back.
    setProcessExitHandler([this](int code) { m_exits << code; });
    // QFile does not create missing folders, so the program folder must exist before the old exe
    // is written.
    QDir().mkpath(m_dir->filePath("app"));
    QFile old(program());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old exe");
    old.close();

    Platform platform;
    platform.runningProgramPath = [this] { return program(); };
    platform.tempFolder = [this] { return m_dir->filePath("tmp"); };
    // Launches nothing: the path is recorded and 4242 is returned as the process id, which the
    // trial watch must carry at the end.
    platform.startDetachedProcess = [this](const QString& started, const QStringList&, const QString&) {
        m_started << started;
        return std::optional<qint64>(4242);
    };
    platform.preferenceStore = std::make_shared<MemoryPreferenceStore>();
    m_platform = std::make_unique<ScopedPlatform>(std::move(platform));
    m_timers = std::make_unique<ManualTimerSource>();
    // The container receives a bare pointer to the clock, so the clock is made before it and
    // destroyed after it.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{}, m_timers.get());
    m_container->set(windowControlProvider, QPointer<WindowControl>(&m_window));

    m_host = std::make_unique<RouteHost>();
    auto* theme = new AppThemeScope(m_host.get());
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    m_host->setScreen(new QWidget);
    m_host->resize(1440, 900);
    RouteHost::setInstance(m_host.get());
    m_host->show();
}

// Tears down in reverse order of use: routes close while the container still lives, the host stops
// being the global instance before it is destroyed, and the folder goes last because the
// platform's callbacks build their paths from it.
void TestUpdatePanelFlow::cleanup() {
    setProcessExitHandler({});
    m_panel = nullptr;
    m_host->closeAll();
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_container.reset();
    m_timers.reset();
    m_platform.reset();
    m_dir.reset();
}

// The hash is taken from the real bytes, so verification can pass, while the size is a fixed 5 *
// 1048576 whatever the zip's length; that is where "5.0 MB" on the button comes from. The file is
// posted before the manifest, so the offer does not name a zip the server lacks.
void TestUpdatePanelFlow::offer(const QByteArray& zip, bool hold) {
    bool ok = false;
    m_server.control(
        "POST", "/update/file",
        {{"name", "kelvane-1.0.25.zip"}, {"base64", QString::fromLatin1(zip.toBase64())}, {"hold", hold}},
        &ok);
    QVERIFY(ok);
    const QJsonObject manifest{
        {"build", 25},
        {"version", "1.0.25"},
        {"zipUrl", "https://" + m_server.apiHost() + "/updates/pos/kelvane-1.0.25.zip"},
        {"zipSha256", QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex())},
        {"zipSize", 5 * 1048576}};
    m_server.control("POST", "/update/manifest", {{"manifest", manifest}}, &ok);
    QVERIFY(ok);
}

// Checks first that the button is enabled, since a disabled one ignores the click; the failure
// then shows the button's text.
void TestUpdatePanelFlow::press() {
    QVERIFY2(button()->isEnabled(), qPrintable(button()->text()));
    QTest::mouseClick(button(), Qt::LeftButton);
}

void TestUpdatePanelFlow::downloadCancelInstallAndRestart() {
    // A release large enough to be cut off half way while it is held.
    QByteArray zip = zipBytes({{"kelvanetill.exe", "new exe"}, {"filler.bin", QByteArray(512 * 1024, 'f')}});
    QVERIFY(!zip.isEmpty());
    offer(zip, true);
    // The service's first check, once it has started: build 25 is on offer.
    (void)m_container->read(updateProvider);
    // The manual clock moves only when told to, so advancing by zero lets a timer that is due at
    // once fire.
    m_timers->advance(0ms);
    QTRY_COMPARE(state().phase, UpdatePhase::available);

    runDetached(showUpdatePanel(m_host->screen(), *m_container), QStringLiteral("test: update panel"));
    Route* route = m_host->topRoute();
    QVERIFY(route);
    m_panel = route->findChild<UpdatePanel*>();
    QVERIFY(m_panel);
    QCOMPARE(button()->text(), QStringLiteral("Download 5.0 MB"));

    // Download, and cancel it half way.
    press();
    // Waiting for the first bytes makes the cancel hit a running transfer. The held zip cannot
    // complete, so this phase cannot slip past the wait.
    QTRY_VERIFY(state().phase == UpdatePhase::downloading && state().received > 0);
    QCOMPARE(button()->text(), QStringLiteral("Cancel download"));
    QVERIFY(button()->isTonal());
    press();
    QTRY_COMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(button()->text(), QStringLiteral("Download 5.0 MB"));
    // Neither the partial file nor one under the final name may remain after a cancel.
    QVERIFY(!QFileInfo::exists(download() + ".part"));
    QVERIFY(!QFileInfo::exists(download()));

    // Download again, whole this time, and verify it.
    offer(zip, false);
    press();
    QTRY_COMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(button()->text(), QStringLiteral("Update to 1.0.25 now"));
    QCOMPARE(contentOf(download()), zip);
    // Downloading and verifying leave the program untouched; only the next press swaps it.
    QCOMPARE(contentOf(program()), QByteArray("old exe"));

    // Install: the new program goes in, the old one is parked, and the countdown starts.
    press();
    QTRY_COMPARE(state().phase, UpdatePhase::restarting);
    QCOMPARE(contentOf(program()), QByteArray("new exe"));
    QCOMPARE(contentOf(program() + ".old"), QByteArray("old exe"));
    QCOMPARE(button()->text(), QStringLiteral("Restarting in 5 s  ·  restart now"));
    // One second off the five leaves four, with no real waiting.
    m_timers->advance(1s);
    QCOMPARE(button()->text(), QStringLiteral("Restarting in 4 s  ·  restart now"));
    QVERIFY(m_started.isEmpty());

    // Restart now: the program in the folder starts on trial and this till ends, to watch it.
    press();
    QTRY_COMPARE(m_started, QStringList{program()});
    QTRY_COMPARE(m_exits, QList<int>{0});
    const std::optional<TrialWatch> watch = m_container->read(updateTrialWatchProvider);
    QVERIFY(watch);
    QCOMPARE(watch->programId, 4242);
    QCOMPARE(button()->text(), QStringLiteral("Restarting"));
    QVERIFY(!button()->isEnabled());
    QVERIFY(m_window.log.contains("hide"));
    // No second start once the countdown would have run out.
    m_timers->advance(10s);
    QTest::qWait(20);
    QCOMPARE(m_started.size(), 1);
}

// The moc include below is needed because the Q_OBJECT class is declared in this source file.
KELVANE_TEST_MAIN(TestUpdatePanelFlow)
#include "test_update_panel_flow.moc"
