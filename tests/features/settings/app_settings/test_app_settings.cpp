// ctest-label: unit
#include "core/file_log/file_log.h"
#include "core/state/provider.h"
#include "features/auth/model/session_provider.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "features/settings/app_settings/hub_identity.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include "support/test_main.h"

namespace {

// The username is fixed, so two sessions from here differ in their restaurant alone.
PosSession sessionOf(const QString& restaurantId) {
    PosSession session;
    session.username = QStringLiteral("anna");
    session.restaurantId = restaurantId;
    return session;
}

// A missing key becomes an invalid QVariant, which stays different from a stored empty text.
QVariant orNone(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// Runs the notifier over a fake host name, a preference store in memory and a log in a temporary
// folder. The store outlives the container, so a test plays a restart by replacing the container
// and loading again.
class TestAppSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsThenLoad();
    void readsStoredValues_data();
    void readsStoredValues();
    void hubSwitchIsPerRestaurant();
    void settersStoreTheirKeys();
    void sameSchemeWritesNothing();
    void hubLabelIsTrimmedOrTheHostName_data();
    void hubLabelIsTrimmedOrTheHostName();
    void hubSwitchStoresFlagAndFingerprint();
    void hubSwitchWithoutRestaurant();
    void failedWritesKeepTheValue();
    void noHostNameGivesARandomFingerprintUntilStored();

private:
    // Looked up at each call, because some tests replace the container halfway.
    AppSettingsNotifier& notifier() { return m_container->notifier(appSettingsProvider); }
    // The first read creates the provider: it returns the defaults and leaves the load for the
    // event loop.
    const AppSettings& settings() { return m_container->read(appSettingsProvider); }
    // Reads the provider, then lets its deferred load run.
    bool load();
    QString log();

    // The folder stays for the whole run, which is why init() removes the log file.
    QTemporaryDir m_logDir;
    QString m_host = QStringLiteral("Front-Desk");
    // Shared with the fake platform, so a test can store values before a load and look at the
    // writes after it.
    std::shared_ptr<MemoryPreferenceStore> m_prefs;
    std::unique_ptr<ScopedPlatform> m_platform;
    // Declared last and so destroyed first, while the platform its providers use is still in
    // place.
    std::unique_ptr<ProviderContainer> m_container;
};

// Everything the settings read has to be ready before the container is made: host name, store,
// platform and log folder.
void TestAppSettings::init() {
    m_host = QStringLiteral("Front-Desk");
    m_prefs = std::make_shared<MemoryPreferenceStore>();
    Platform fake;
    // Reads m_host when it is called, so a test can change the name after init().
    fake.hostName = [this] { return m_host; };
    fake.preferenceStore = m_prefs;
    m_platform = std::make_unique<ScopedPlatform>(std::move(fake));
    // Without this, a log line from an earlier test could satisfy a check in this one.
    QFile::remove(m_logDir.filePath("Kelvane POS/logs/kelvane-log.txt"));
    FileLog::setFolderResolver([this] { return m_logDir.path(); });
    FileLog::restartRun();
    m_container = std::make_unique<ProviderContainer>();
}

// The container goes while the fake platform still stands, and the log is flushed while its folder
// is still the temporary one.
void TestAppSettings::cleanup() {
    m_container.reset();
    m_platform.reset();
    FileLog::flush();
    FileLog::setFolderResolver({});
}

// Starts the load by reading the settings, then runs the event loop until the fingerprint is
// filled in. The defaults have an empty fingerprint, which makes it a sign that the load is done.
// False means that it didn't finish in time or that it wrote something.
bool TestAppSettings::load() {
    // Compared as a difference, because the test may have stored values of its own before.
    const int before = m_prefs->writes().size();
    settings();
    // The load always gives a fingerprint; it never writes.
    if (!QTest::qWaitFor([this] { return !settings().hubFingerprint.isEmpty(); }))
        return false;
    return m_prefs->writes().size() == before;
}

// Flushes first so that lines still waiting are in the file. If the file can't be opened the text
// is empty, and a check for a line fails.
QString TestAppSettings::log() {
    FileLog::flush();
    QFile file(*FileLog::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TestAppSettings::defaultsThenLoad() {
    // No event loop has run yet, so this sees the state before the load, with the fixed label in
    // place of the host name.
    QCOMPARE(settings(), AppSettings{});
    QCOMPARE(settings().hubLabel, QString("Counter computer"));
    QVERIFY(load());
    // In order: theme, colour scheme, hub switch, hub label, fingerprint and minutes until the
    // lock. The log check below hashes "front-desk" and still finds the same id, since case
    // doesn't count in a fingerprint.
    const AppSettings expected{ThemeMode::light, "teal", false, "Front-Desk", fingerprintOf("Front-Desk"), 5};
    QCOMPARE(settings(), expected);
    QVERIFY2(
        log().contains(QString("settings loaded: hub off (no restaurant yet), label \"Front-Desk\", id %1")
                           .arg(fingerprintOf("front-desk"))),
        qPrintable(log()));
}

// The stored word has to match exactly. "Dark" and "sepia" both fall back to light, as does a
// missing key.
void TestAppSettings::readsStoredValues_data() {
    QTest::addColumn<QVariant>("themeText");
    QTest::addColumn<ThemeMode>("themeMode");

    QTest::newRow("none") << QVariant() << ThemeMode::light;
    QTest::newRow("dark") << QVariant("dark") << ThemeMode::dark;
    QTest::newRow("Dark is not dark") << QVariant("Dark") << ThemeMode::light;
    QTest::newRow("system") << QVariant("system") << ThemeMode::system;
    QTest::newRow("light") << QVariant("light") << ThemeMode::light;
    QTest::newRow("unknown") << QVariant("sepia") << ThemeMode::light;
}

void TestAppSettings::readsStoredValues() {
    QFETCH(QVariant, themeText);
    QFETCH(ThemeMode, themeMode);
    // For the first row the key is left out, which tests a missing value and not an empty one.
    if (themeText.isValid())
        QVERIFY(m_prefs->setText("pos.themeMode", themeText.toString()));
    QVERIFY(m_prefs->setText("pos.colorScheme", "plum"));
    QVERIFY(m_prefs->setText("pos.hubLabel", "Bar till"));
    QVERIFY(m_prefs->setText("pos.hubFingerprint", "K2ZQ"));
    // Zero is a value of its own here and must not turn into the default of 5.
    QVERIFY(m_prefs->setInteger("pos.lockAfterMinutes", 0));

    QVERIFY(load());
    // The stored label and fingerprint win over those that would come from the host name.
    QCOMPARE(settings(), (AppSettings{themeMode, "plum", false, "Bar till", "K2ZQ", 0}));
}

// The switch is stored under a key that ends in the restaurant id, while the colour scheme has one
// key for all. Going from no session to rst-1 and then rst-2 gives off, on, off, and the scheme
// stays plum after both sign-ins.
void TestAppSettings::hubSwitchIsPerRestaurant() {
    QVERIFY(m_prefs->setFlag("pos.hubEnabled.rst-1", true));
    QVERIFY(m_prefs->setFlag("pos.hubEnabled.rst-2", false));
    QVERIFY(m_prefs->setText("pos.colorScheme", "plum"));

    // Signed out: off, whatever any restaurant stored.
    QVERIFY(load());
    QCOMPARE(settings().hubEnabled, false);

    m_container->set(sessionProvider, sessionOf("rst-1"));
    QCOMPARE(settings(), AppSettings{}); // back to the defaults until the load
    QVERIFY(load());
    QCOMPARE(settings().hubEnabled, true);
    QCOMPARE(settings().schemeId, QString("plum"));
    QVERIFY(log().contains("settings loaded: hub on, label \"Front-Desk\""));

    // A fresh session of the same restaurant is no change.
    auto same = sessionOf("rst-1");
    same.name = QStringLiteral("Anna again");
    m_container->set(sessionProvider, same);
    // Read without a load() in between. A provider built anew would show the defaults here, with
    // the hub off.
    QCOMPARE(settings().hubEnabled, true);

    m_container->set(sessionProvider, sessionOf("rst-2"));
    QVERIFY(load());
    QCOMPARE(settings().hubEnabled, false);
    QCOMPARE(settings().schemeId, QString("plum"));
}

// Each setter writes its key once, in the order of the calls, even when a later call replaces the
// value.
void TestAppSettings::settersStoreTheirKeys() {
    QVERIFY(load());
    QCoro::waitFor(notifier().setThemeMode(ThemeMode::system));
    QCoro::waitFor(notifier().setThemeMode(ThemeMode::dark));
    QCoro::waitFor(notifier().setScheme("plum"));
    QCoro::waitFor(notifier().setLockAfter(0));
    QCOMPARE(m_prefs->writes(), (QStringList{"pos.themeMode=system", "pos.themeMode=dark",
                                             "pos.colorScheme=plum", "pos.lockAfterMinutes=0"}));
    QCOMPARE(settings().themeMode, ThemeMode::dark);
    QCOMPARE(settings().schemeId, QString("plum"));
    QCOMPARE(settings().lockAfterMinutes, 0);

    // What was stored is what the next run reads.
    m_container = std::make_unique<ProviderContainer>();
    QVERIFY(load());
    QCOMPARE(settings().themeMode, ThemeMode::dark);
    QCOMPARE(settings().lockAfterMinutes, 0);
}

void TestAppSettings::sameSchemeWritesNothing() {
    QVERIFY(load());
    int changes = 0;
    // Added after the load, so the change made by the load isn't counted.
    auto subscription = m_container->listen(appSettingsProvider, [&](auto*, auto&) { ++changes; });
    // "teal" is the scheme already in use, so the call neither tells listeners nor touches the
    // store.
    QCoro::waitFor(notifier().setScheme("teal"));
    QCOMPARE(changes, 0);
    QVERIFY(m_prefs->writes().isEmpty());
}

void TestAppSettings::hubLabelIsTrimmedOrTheHostName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("label");
    QTest::newRow("blanks around") << "  Bar till \t"
                                   << "Bar till";
    QTest::newRow("only blanks") << "   "
                                 << "Front-Desk";
    QTest::newRow("empty") << ""
                           << "Front-Desk";
}

void TestAppSettings::hubLabelIsTrimmedOrTheHostName() {
    QFETCH(QString, typed);
    QFETCH(QString, label);
    QVERIFY(load());
    QCoro::waitFor(notifier().setHubLabel(typed));
    QCOMPARE(settings().hubLabel, label);
    // What gets stored is the label after trimming or falling back, not the typed text: "   " is
    // stored as "Front-Desk".
    QCOMPARE(m_prefs->text("pos.hubLabel"), label);
}

void TestAppSettings::hubSwitchStoresFlagAndFingerprint() {
    m_container->set(sessionProvider, sessionOf("rst-1"));
    QVERIFY(load());
    // The load worked this fingerprint out from the host name but didn't store it. Switching the
    // hub on does.
    const QString fingerprint = settings().hubFingerprint;

    QCoro::waitFor(notifier().setHubEnabled(true));
    QCOMPARE(settings().hubEnabled, true);
    QCoro::waitFor(notifier().setHubEnabled(false));
    QCOMPARE(settings().hubEnabled, false);
    // Switching on writes the flag and then the fingerprint. Switching off writes the flag alone.
    QCOMPARE(m_prefs->writes(), (QStringList{"pos.hubEnabled.rst-1=true", "pos.hubFingerprint=" + fingerprint,
                                             "pos.hubEnabled.rst-1=false"}));
    QVERIFY(log().contains("hub     switch tapped: on"));
    QVERIFY(log().contains("hub     switch tapped: off"));
}

// Without a restaurant there is no key for the flag, so the switch holds for this session and
// isn't saved. The fingerprint belongs to the computer and is stored all the same.
void TestAppSettings::hubSwitchWithoutRestaurant() {
    QVERIFY(load());
    QCoro::waitFor(notifier().setHubEnabled(true));
    QCOMPARE(settings().hubEnabled, true);
    QCOMPARE(m_prefs->writes(), QStringList{"pos.hubFingerprint=" + settings().hubFingerprint});
    QVERIFY(log().contains("hub     not saved: this session has no restaurant"));
}

void TestAppSettings::failedWritesKeepTheValue() {
    m_container->set(sessionProvider, sessionOf("rst-1"));
    QVERIFY(load());
    // Set after the load, so the failures hit the setters alone.
    m_prefs->setFailing(true);

    QCoro::waitFor(notifier().setThemeMode(ThemeMode::dark));
    QCoro::waitFor(notifier().setScheme("plum"));
    QCoro::waitFor(notifier().setLockAfter(15));
    QCoro::waitFor(notifier().setHubLabel("Bar till"));
    QCoro::waitFor(notifier().setHubEnabled(true));
    // Every new value is kept in memory although no write worked. The fingerprint is compared with
    // itself because it isn't what this test is about.
    QCOMPARE(settings(),
             (AppSettings{ThemeMode::dark, "plum", true, "Bar till", settings().hubFingerprint, 15}));
    QCOMPARE(m_prefs->text("pos.themeMode"), std::nullopt);

    const QString text = log();
    // The hub switch logs under its own heading, so it is checked apart from these four.
    for (const char* word : {"theme", "colour scheme", "lock timer", "hub name"})
        QVERIFY2(text.contains(QString("settings could not save %1: ").arg(word)), word);
    QVERIFY(text.contains("hub     could not save the hub setting: "));
}

// With no host name the fingerprint is drawn at random. As long as it isn't stored, a restart
// draws another.
void TestAppSettings::noHostNameGivesARandomFingerprintUntilStored() {
    m_host.clear();
    QVERIFY(load());
    QCOMPARE(settings().hubLabel, QString("Counter computer"));
    QSet<QString> seen{settings().hubFingerprint};
    for (int i = 0; i < 6; ++i) {
        m_container = std::make_unique<ProviderContainer>();
        QVERIFY(load());
        seen.insert(settings().hubFingerprint);
    }
    // Seven draws in all. Two of them may agree by chance, so the test asks for more than one code
    // and not for seven.
    QVERIFY(seen.size() > 1);

    // Switching on stores the code in use, and from then on a restart must bring back the same
    // one.
    QCoro::waitFor(notifier().setHubEnabled(true));
    const QString kept = settings().hubFingerprint;
    m_container = std::make_unique<ProviderContainer>();
    QVERIFY(load());
    QCOMPARE(settings().hubFingerprint, kept);
    QCOMPARE(orNone(m_prefs->text("pos.hubFingerprint")), QVariant(kept));
}

KELVANE_TEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
