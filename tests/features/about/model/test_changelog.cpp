// ctest-label: integration
// The release notes: reading entries, and loading them from the fake update server with the stored
// copy standing in whenever the server's answer cannot be used.

#include "features/about/model/changelog.h"
#include "features/about/model/support_contacts.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "support/caught.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/test_main.h"

namespace {

// Text goes in wrapped in brackets because a JSON document is read as an array or an object at its
// top: null becomes [null], and element 0 is then the null itself. Broken or empty text leaves no
// element 0 and comes back as an undefined value.
QJsonValue parsed(const QString& text) {
    return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
}

// The order of the entries is kept, so one string compares both which entries were read and in
// what order. No entries give "", which the rows use for an empty result.
QString versionsOf(const QList<ChangelogEntry>& entries) {
    QStringList versions;
    for (const ChangelogEntry& entry : entries)
        versions << entry.version;
    return versions.join(u',');
}

// Version 1.0.22 is in no answer that loads() serves, so the versions shown tell the stored copy
// from the server's. The text is also compared as it stands, to prove that a refused answer left
// the store alone.
const QString kStored = QStringLiteral(R"([{"version":"1.0.22","build":23,"notes":["Stored note."]}])");

} // namespace

class TestChangelog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entries_data();
    void entries();
    void documents_data();
    void documents();
    void loads_data();
    void loads();
    void aRefusedCopyStillShowsTheAnswer();
    void theRequestCarriesNoSignIn();
    void supportRows();

private:
    void setNotes(const QJsonValue& changelog, int status = 200);

    FakeServer m_server;
    std::shared_ptr<MemoryPreferenceStore> m_prefs;
    std::unique_ptr<ScopedPlatform> m_platform;
};

void TestChangelog::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Only the restaurant server's host: the notes come from it.
    m_server.applyToEnvironment();
}

// The test keeps its own reference to the store it puts into the platform, so it can plant a copy
// before a load and read what is there afterwards.
void TestChangelog::init() {
    QVERIFY(m_server.reset());
    m_prefs = std::make_shared<MemoryPreferenceStore>();
    Platform platform;
    platform.preferenceStore = m_prefs;
    m_platform = std::make_unique<ScopedPlatform>(std::move(platform));
    // The offline rows of loads() set this for the whole process. Left in place, it would send the
    // loads of later tests to the dead address too.
    qunsetenv("KELVANE_UPDATE_HOST");
}

// The platform is dropped here and not left to the assignment in init(), which would build the
// next one before destroying the old one.
void TestChangelog::cleanup() {
    m_platform.reset();
    m_prefs.reset();
}

// The status goes out together with the body, so a row can serve perfectly good notes under a 503
// and show that the status alone makes them unusable.
void TestChangelog::setNotes(const QJsonValue& changelog, int status) {
    bool ok = false;
    m_server.control("POST", "/update/changelog", {{"changelog", changelog}, {"status", status}}, &ok);
    QVERIFY2(ok, qPrintable(m_server.errorString()));
}

void TestChangelog::entries_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("read"); // "version|build|date|notes joined by /", "-" none, "!" throws
    // Notes are trimmed and the blank ones dropped: " a ", "", "  " and "b" leave a/b.
    QTest::newRow("all of it")
        << R"({"version":"1.0.24","build":24,"date":"2024-05-02","notes":[" a ","","  ","b"]})"
        << "1.0.24|24|2024-05-02|a/b";
    QTest::newRow("a version only") << R"({"version":"1.0.9"})"
                                    << "1.0.9|0||";
    // An entry without a version is passed over quietly, unlike a field of the wrong type, which
    // throws. documents() relies on the same difference.
    QTest::newRow("no version") << R"({"build":24,"notes":["x"]})"
                                << "-";
    QTest::newRow("an empty version") << R"({"version":"","build":24})"
                                      << "-";
    QTest::newRow("a numeric version") << R"({"version":2,"build":2})"
                                       << "2|2||";
    QTest::newRow("build as text") << R"({"version":"1.0.24","build":"24"})"
                                   << "!";
    QTest::newRow("notes not a list") << R"({"version":"1.0.24","notes":"a"})"
                                      << "!";
    // A null build counts as a missing one and reads as 0, while the text "24" above is an error.
    QTest::newRow("build null") << R"({"version":"1.0.24","build":null})"
                                << "1.0.24|0||";
}

// The three outcomes, an entry, nothing and a ChangelogError, are folded into one string so that a
// single column can state them. Another type of exception is not caught here.
void TestChangelog::entries() {
    QFETCH(QString, json);
    QFETCH(QString, read);
    QString got;
    try {
        const std::optional<ChangelogEntry> entry = ChangelogEntry::fromJson(parsed(json).toObject());
        got = entry ? QStringList{entry->version, QString::number(entry->build), entry->date,
                                  entry->notes.join(u'/')}
                          .join(u'|')
                    : QStringLiteral("-");
    } catch (const ChangelogError&) {
        got = QStringLiteral("!");
    }
    QCOMPARE(got, read);
}

void TestChangelog::documents_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("versions"); // "!" throws
    // Of five elements two remain: the 3 and the "x" are no objects, and {"build":22} has no
    // version.
    QTest::newRow("in order, odd elements skipped")
        << R"([{"version":"1.0.24"},3,"x",{"build":22},{"version":"1.0.23"}])"
        << "1.0.24,1.0.23";
    QTest::newRow("empty") << "[]"
                           << "";
    QTest::newRow("null") << "null"
                          << "";
    QTest::newRow("an object") << R"({"version":"1.0.24"})"
                               << "!";
    // A wrong type in one entry refuses the whole document, the good 1.0.24 before it included.
    QTest::newRow("one bad build") << R"([{"version":"1.0.24"},{"version":"1.0.23","build":"x"}])"
                                   << "!";
}

void TestChangelog::documents() {
    QFETCH(QString, json);
    QFETCH(QString, versions);
    QString got;
    try {
        got = versionsOf(parseChangelog(parsed(json)));
    } catch (const ChangelogError&) {
        got = QStringLiteral("!");
    }
    QCOMPARE(got, versions);
}

// With storedAfterIsServed false the store must be just as it was before the load: still kStored,
// or still without a copy.
void TestChangelog::loads_data() {
    QTest::addColumn<QString>("served"); // the body; "" for an unreachable server
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<bool>("storedAfterIsServed");
    const QString good = R"([{"version":"1.0.25","build":25},{"version":"1.0.24","build":24}])";
    QTest::newRow("a good answer is kept") << good << 200 << true << "1.0.25,1.0.24" << true;
    QTest::newRow("offline with a stored copy") << "" << 200 << true << "1.0.22" << false;
    QTest::newRow("offline without one") << "" << 200 << false << "" << false;
    QTest::newRow("server error") << good << 503 << true << "1.0.22" << false;
    QTest::newRow("not found") << good << 404 << true << "1.0.22" << false;
    QTest::newRow("one bad build uses the stored copy")
        << R"([{"version":"1.0.25","build":25},{"version":"1.0.24","build":"24"}])" << 200 << true << "1.0.22"
        << false;
    // An empty list is valid to parseChangelog(), yet the loader neither shows it nor lets it
    // replace the stored copy.
    QTest::newRow("an empty answer keeps the stored copy") << "[]" << 200 << true << "1.0.22" << false;
    QTest::newRow("an object") << R"({"version":"1.0.25"})" << 200 << true << "1.0.22" << false;
}

void TestChangelog::loads() {
    QFETCH(QString, served);
    QFETCH(int, status);
    QFETCH(bool, storedBefore);
    QFETCH(QString, versions);
    QFETCH(bool, storedAfterIsServed);
    if (storedBefore)
        QVERIFY(m_prefs->setText(QLatin1String(kChangelogKey), kStored));
    if (served.isEmpty())
        qputenv("KELVANE_UPDATE_HOST", "127.0.0.1:1"); // nothing listens there
    else
        setNotes(parsed(served), status);

    // The load is a coroutine; waitFor runs the event loop until it ends, so the store can be read
    // right after it.
    const QList<ChangelogEntry> notes = QCoro::waitFor(loadChangelog());
    QCOMPARE(versionsOf(notes), versions);
    const std::optional<QString> stored = m_prefs->text(QLatin1String(kChangelogKey));
    // A kept answer is compared as parsed JSON, so its spacing and key order do not matter. An
    // untouched copy must match to the letter.
    if (storedAfterIsServed)
        QCOMPARE(QJsonDocument::fromJson(stored.value_or(QString()).toUtf8()).array(),
                 parsed(served).toArray());
    else
        QCOMPARE(stored, storedBefore ? std::optional<QString>(kStored) : std::nullopt);
}

// The old copy is planted before the store starts to fail. The load must then show 1.0.25 although
// it could not be kept, and 1.0.22 must still be in the store.
void TestChangelog::aRefusedCopyStillShowsTheAnswer() {
    QVERIFY(m_prefs->setText(QLatin1String(kChangelogKey), kStored));
    m_prefs->setFailing(true);
    setNotes(parsed(R"([{"version":"1.0.25","build":25}])"));
    const QList<ChangelogEntry> notes = QCoro::waitFor(loadChangelog());
    QCOMPARE(versionsOf(notes), QStringLiteral("1.0.25"));
    QCOMPARE(m_prefs->text(QLatin1String(kChangelogKey)), std::optional<QString>(kStored));
}

void TestChangelog::theRequestCarriesNoSignIn() {
    QCoro::waitFor(loadChangelog());
    const auto requests = m_server.requests();
    QVERIFY(!requests.isEmpty());
    const RecordedRequest& asked = requests.last();
    QCOMPARE(asked.path, QStringLiteral("/updates/pos/changelog.json"));
    QCOMPARE(asked.header("cache-control"), QStringLiteral("no-cache"));
    // The names are looked up in lower case, as in the header() call above. Each one doubles as
    // the failure message, so a failing run names the header that was sent.
    for (const char* header : {"authorization", "x-device-id", "x-app-version", "x-device-name"})
        QVERIFY2(!asked.headers.contains(QLatin1String(header)), header);
}

// What a row shows, copies and opens can differ: the website shows its bare host but copies the
// whole link, and the mail row opens a mailto link made from the shown text. A chat link keeps
// only the digits of the number, here eleven, without the plus, the spaces, the brackets and the
// hyphen.
void TestChangelog::supportRows() {
    const QList<SupportContact> rows = supportContacts();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].caption, QStringLiteral("Call or WhatsApp"));
    QCOMPARE(rows[0].copied, rows[0].shown);
    QCOMPARE(rows[0].link, chatLinkFor(rows[0].shown));
    QCOMPARE(rows[1].caption, QStringLiteral("Email"));
    QCOMPARE(rows[1].link, QUrl(QStringLiteral("mailto:") + rows[1].shown));
    QCOMPARE(rows[2].caption, QStringLiteral("Website"));
    QCOMPARE(rows[2].shown, rows[2].link.host());
    QCOMPARE(rows[2].copied, rows[2].link.toString());
    QCOMPARE(chatLinkFor(QStringLiteral("+1 (555) 0100-240")),
             QUrl(QStringLiteral("https://wa.me/15550100240")));
}

KELVANE_TEST_GUILESS_MAIN(TestChangelog)
#include "test_changelog.moc"
