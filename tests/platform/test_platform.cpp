// ctest-label: unit
#include "platform/heap.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/off_thread_secure_store.h"
#include "platform/outside_links.h"
#include "platform/platform.h"
#include "platform/secure_file_store.h"
#include "platform/settings_preference_store.h"
#include "platform/store_health.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qcoro/qcorotask.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "support/test_main.h"
#include <atomic>
#include <cstring>
#include <functional>

namespace {

// What a store operation gave: its value, or the message of the SecureStoreError it threw.
template <typename T> struct Outcome {
    // Empty when the task threw. For a read, T is itself an optional, so an empty outer value
    // means the read failed, while an empty inner one means the key holds nothing.
    std::optional<T> value;
    QString error;
};

// Turns a task that may throw into one that hands back a plain result, which QCoro::waitFor can
// pass to a comparison. SecureStoreError is the one type caught here; any other exception still
// travels on to whoever waits.
template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const SecureStoreError& error) {
        outcome.error = error.message();
    }
    co_return outcome;
}

// A separate function because awaiting a void task gives no value to put into an Outcome. The text
// stays empty on success, so tests compare with QString() to say that a step went through.
QCoro::Task<QString> captureVoid(QCoro::Task<void> task) {
    QString error;
    try {
        co_await std::move(task);
    } catch (const SecureStoreError& failure) {
        error = failure.message();
    }
    co_return error;
}

// Flattens both levels of the outcome: a failed read is logged and then comes back as none, just
// like a key that holds nothing. A test that has to tell the two apart asks readError instead.
std::optional<QString> readValue(SecureStore& store, const QString& key) {
    auto outcome = QCoro::waitFor(capture(store.read(key)));
    if (!outcome.error.isEmpty())
        qWarning().noquote() << "read failed:" << outcome.error;
    return outcome.value.value_or(std::nullopt);
}

// Gives the message alone. A read that finds nothing is no failure, so it yields an empty text
// here too.
QString readError(SecureStore& store, const QString& key) {
    return QCoro::waitFor(capture(store.read(key))).error;
}

// The error text, empty when the write went through.
QString writeValue(SecureStore& store, const QString& key, const QString& value) {
    return QCoro::waitFor(captureVoid(store.write(key, value)));
}

// Notes the thread of every write; a write of "pos.full" fails.
struct ThreadsOfWrites : MemorySecureStore {
    // Filled on whichever thread runs the write. The tests read it after waiting for those writes,
    // which is why it has no lock of its own.
    QList<QThread*> threads;
    // The thread is noted before the key is looked at, so a write that fails is counted as well.
    // One good write followed by one to "pos.full" leaves two entries, while the refused value
    // never reaches the memory store.
    QCoro::Task<void> write(QString key, QString value) override {
        threads.append(QThread::currentThread());
        if (key == QLatin1String("pos.full"))
            throw SecureStoreError(QStringLiteral("could not write the secure store file: disk full"));
        co_await MemorySecureStore::write(key, value);
    }
};

// Counts the reads that reach it.
struct CountedSecureReads : MemorySecureStore {
    // Atomic because the off-thread store may raise it on its own thread while the test loads it
    // on the main one.
    std::atomic<int> reads{0};
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        co_return co_await MemorySecureStore::read(key);
    }
};

QString removeValue(SecureStore& store, const QString& key) {
    return QCoro::waitFor(captureVoid(store.remove(key)));
}

// Masks off the file type and keeps the nine permission bits, so a result compares directly with
// an octal mode such as 0600. A path that cannot be examined gives -1, which equals no mode.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// A file that cannot be opened gives empty bytes, the same as an empty file. Where that difference
// matters the caller needs a second check, as the "empty" row of the corrupt-file test has in its
// look at the mode.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file closes when the function returns, so the bytes are there for the next reader. A failed
// QVERIFY in here marks the test as failed but leaves just this helper; the calling test carries
// on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Collects every message the code under test logs, to prove secrets never reach one.
QStringList* capturedMessages = nullptr;
// Qt takes a plain function as its message handler, and that cannot carry a list with it, hence
// the global pointer. While the pointer is null a message is dropped.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedMessages)
        capturedMessages->append(message);
}

// Diverts Qt's messages into a list for as long as the object lives; they are not passed on to the
// previous handler. Let one live at a time: the destructor sets the shared pointer to null and
// does not return it to an outer capture.
class MessageCapture {
public:
    MessageCapture() : m_previous(qInstallMessageHandler(captureMessage)) { capturedMessages = &messages; }
    ~MessageCapture() {
        // The old handler comes back before the pointer is cleared. In the other order a message
        // logged in between would still reach captureMessage and be dropped there.
        qInstallMessageHandler(m_previous);
        capturedMessages = nullptr;
    }
    QStringList messages;

private:
    QtMessageHandler m_previous;
};

// A codec that visibly changes what is stored, standing in for DPAPI; opens only what it sealed.
SecureFileStore::Codec reversingCodec() {
    return SecureFileStore::Codec{
        QStringLiteral("test seal"),
        [](const QString& value) -> std::optional<QString> {
            // Base64 makes the stored form differ from the value while keeping it plain text for
            // the JSON file: "abc" becomes "sealed:YWJj".
            return QStringLiteral("sealed:") + QString::fromLatin1(value.toUtf8().toBase64());
        },
        [](const QString& stored) -> std::optional<QString> {
            // Text without the prefix counts as sealed by someone else and gives none. This is how
            // a test gets a value that exists in the file but cannot be opened.
            if (!stored.startsWith(QLatin1String("sealed:")))
                return std::nullopt;
            // Skips the seven characters of "sealed:" and undoes the two encodings in reverse
            // order.
            return QString::fromUtf8(QByteArray::fromBase64(stored.mid(7).toLatin1()));
        }};
}

// Puts an environment variable back when the test ends, also when a failed check returns early.
// Create it before changing the variable, since the constructor is what records the old state.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvironmentGuard() {
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept as given, not copied, so the name must outlive the guard. The tests here
    // pass string literals.
    const char* m_name;
    // Kept beside the value because qgetenv gives empty bytes both for a variable that is unset
    // and for one set to nothing, and those two are restored differently.
    bool m_wasSet;
    QByteArray m_value;
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake. Tests that need other system behaviour change the members of a Platform and put it
// in force with a ScopedPlatform; free functions such as appDataFolder or openExternal then follow
// that bundle until the scope ends.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void localAppDataFolder_data();
    void localAppDataFolder();
    void appDataFolderIsEmptyWithoutABase();

    void osVersionText_data();
    void osVersionText();
    void networkInterfacesLeaveOutLoopbackAndLinkLocal();

    void secureFileRoundTrip();
    void secureFileIsOwnerOnly();
    void secureFileTightensLooseModes();
    void secureFileCorruptIsKeptAside_data();
    void secureFileCorruptIsKeptAside();
    void secureFileSealsValues();
    void secureFileKeepsValuesItCannotOpen();
    void secureFileWriteFailureIsReported();
    void secureStepsRunOffTheUiThreadInTurn();
    void secureValuesOfThisRunAreGivenAtOnce();
    void secureChangesGoTogether();
    void createdSecureStoreFollowsTheDataFolder();
    void memorySecureStore();

    void settingsPreferenceRoundTrip_data();
    void settingsPreferenceRoundTrip();
    void preferenceWrongKindReadsNone();
    void settingsPreferenceWriteFailure();
    void memoryPreferenceStore();
    void preferencesWithoutDataFolderRefuseWrites();
    void journalAppendsAndReadsBack_data();
    void journalAppendsAndReadsBack();
    void journalWriteFailure();
    void journalKeyMustNameAPlainFile();

    void openExternal_data();
    void openExternal();
    void revealFileOpensTheFolder();

    void runPassesArgumentsLiterally();
    void runReportsFailures_data();
    void runReportsFailures();
    void startDetachedUsesWorkingFolder();

    void mappingAheadKeepsWhatThePagesHold();
};

void TestPlatform::localAppDataFolder_data() {
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<QString>("xdgDataHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << "/tmp/kelvane-test/Local"
                         << "/tmp/xdg"
                         << "/tmp/kelvane-test/Local";
    QTest::newRow("trailing slash cleaned") << "/tmp/kelvane-test/Local/"
                                            << "/tmp/xdg"
                                            << "/tmp/kelvane-test/Local";
    QTest::newRow("unset: XDG data home") << ""
                                          << "/tmp/xdg-data"
                                          << "/tmp/xdg-data";
    QTest::newRow("blank: XDG data home") << "   "
                                          << "/tmp/xdg-data"
                                          << "/tmp/xdg-data";
}

void TestPlatform::localAppDataFolder() {
    QFETCH(QString, localAppData);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    EnvironmentGuard localGuard("LOCALAPPDATA");
    EnvironmentGuard xdgGuard("XDG_DATA_HOME");
    // An empty column stands for a variable that is not set at all. The row of three blanks takes
    // the other branch and really sets them, so the fallback to the XDG folder is checked for both
    // an absent and a blank value.
    if (localAppData.isEmpty())
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", localAppData.toUtf8());
    qputenv("XDG_DATA_HOME", xdgDataHome.toUtf8());

    QCOMPARE(systemLocalAppDataFolder(), expected);
    // A default bundle, so the free functions below must arrive at the same folder as the direct
    // system call above.
    ScopedPlatform real{Platform()};
    // The leading colons are needed: inside this class the plain name means the test method, which
    // hides the free function.
    QCOMPARE(::localAppDataFolder(), expected);
    QCOMPARE(appDataFolder(), expected + "/Kelvane POS");
}

// With no base folder the derived paths must be empty as well. Joining the parts blindly would
// give "/Kelvane POS", a folder at the root of the disk.
void TestPlatform::appDataFolderIsEmptyWithoutABase() {
    Platform bundle;
    bundle.localAppDataFolder = [] { return QString(); };
    ScopedPlatform scoped(bundle);
    QCOMPARE(appDataFolder(), QString());
    QCOMPARE(secureStoreFolder(), QString());
    QCOMPARE(preferenceFilePath(), QString());
}

void TestPlatform::osVersionText_data() {
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("kernelType");
    QTest::addColumn<QString>("kernelVersion");
    QTest::addColumn<QString>("expected");
    // The build is the third part of the kernel version: "10.0.19045" adds "(Build 19045)", while
    // "10" has no third part and adds nothing. The Linux version has dots too, but its kernel type
    // is not "winnt", so it gets no build.
    QTest::newRow("windows") << "Windows 10 Version 22H2"
                             << "winnt"
                             << "10.0.19045"
                             << "Windows 10 Version 22H2 10.0.19045 (Build 19045)";
    QTest::newRow("windows without build") << "Windows"
                                           << "winnt"
                                           << "10"
                                           << "Windows 10";
    QTest::newRow("linux") << "Debian GNU/Linux 12 (bookworm)"
                           << "linux"
                           << "6.1.0-18-amd64"
                           << "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64";
    // Without a product name the text is the version alone, with no blank left in front of it.
    QTest::newRow("no product name") << ""
                                     << "linux"
                                     << "6.1.0"
                                     << "6.1.0";
}

void TestPlatform::osVersionText() {
    QFETCH(QString, pretty);
    QFETCH(QString, kernelType);
    QFETCH(QString, kernelVersion);
    QFETCH(QString, expected);
    // The formatter takes its inputs as arguments and asks the system nothing, so the Windows rows
    // can be checked on any machine.
    QCOMPARE(formatOsVersionText(pretty, kernelType, kernelVersion), expected);
}

// Works on the real interfaces of the machine running the test. It checks what must not be listed
// and demands no address at all, so it also passes on a machine without a network.
void TestPlatform::networkInterfacesLeaveOutLoopbackAndLinkLocal() {
    for (const auto family : {AddressFamilies::ipv4, AddressFamilies::all}) {
        for (const auto& netInterface : systemNetworkInterfaces(family)) {
            for (const auto& address : netInterface.addresses) {
                QVERIFY2(!address.isLoopback(), qPrintable(address.toString()));
                QVERIFY2(!address.isLinkLocal(), qPrintable(address.toString()));
                // The protocol is checked for the IPv4 request alone, because the request for all
                // families may give IPv6 addresses as well.
                if (family == AddressFamilies::ipv4)
                    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
            }
        }
    }
}

void TestPlatform::secureFileRoundTrip() {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/Kelvane POS/secure";
    SecureFileStore store(folder, SecureFileStore::plainCodec());

    // Neither the folder nor the file exists yet, and that reads as an absent value, not as an
    // error.
    QCOMPARE(readValue(store, "pos.accessToken"), std::nullopt);
    QCOMPARE(removeValue(store, "pos.accessToken"), QString()); // nothing to remove is no failure

    // Quotes, a brace, a line break, a backslash and letters outside ASCII: characters that JSON
    // has to escape or that need UTF-8 to survive the file.
    const QString awkward = QStringLiteral("eyJ\"a\":1}\n\\ – ünïcødé ✓");
    QCOMPARE(writeValue(store, "pos.accessToken", "token-1"), QString());
    QCOMPARE(writeValue(store, "pos.staff", awkward), QString());
    QCOMPARE(writeValue(store, "pos.accessToken", "token-2"), QString());
    QCOMPARE(readValue(store, "pos.accessToken"), QString("token-2"));

    // A new store over the same folder (the next run) sees the same values.
    SecureFileStore nextRun(folder, SecureFileStore::plainCodec());
    QCOMPARE(readValue(nextRun, "pos.staff"), awkward);
    QCOMPARE(removeValue(nextRun, "pos.accessToken"), QString());
    // The first store wrote "token-2" itself, yet it must see the removal made through the second
    // one. A store that answered from its own memory of the write would fail here.
    QCOMPARE(readValue(store, "pos.accessToken"), std::nullopt);
    QCOMPARE(readValue(store, "pos.staff"), awkward);
}

void TestPlatform::secureFileIsOwnerOnly() {
    QTemporaryDir temp;
    SecureFileStore store(temp.path() + "/Kelvane POS/secure", SecureFileStore::plainCodec());
    QCOMPARE(writeValue(store, "pos.pinHash", "abc"), QString());
    // The write had to create the folder, so this checks the mode given at creation. Folders that
    // exist already with looser modes are the next test's matter.
    QCOMPARE(modeOf(store.folder()), 0700);
    QCOMPARE(modeOf(store.filePath()), 0600);
    // Each write replaces the file; the replacement is owner-only too.
    QCOMPARE(writeValue(store, "pos.pinHash", "def"), QString());
    QCOMPARE(modeOf(store.filePath()), 0600);
}

void TestPlatform::secureFileTightensLooseModes() {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/secure";
    QVERIFY(QDir().mkpath(folder));
    // Qt's permission flags hold one hex digit each for owner, user, group and others, so 0x7755
    // becomes 0755 on disk and the 0x6644 below becomes 0644.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755))); // rwxr-xr-x
    SecureFileStore store(folder, SecureFileStore::plainCodec());
    writeFile(store.filePath(), R"({"format":1,"values":{"pos.deviceId":"0123"}})");
    QVERIFY(QFile::setPermissions(store.filePath(), QFileDevice::Permissions(0x6644))); // rw-r--r--
    // Makes sure the loose mode really took hold. Otherwise the check for 0600 after the write
    // could pass without anything having been tightened.
    QCOMPARE(modeOf(store.filePath()), 0644);

    QCOMPARE(writeValue(store, "pos.lastUsername", "ann"), QString());
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(store.filePath()), 0600);
    // The write concerned another key, so this value shows that the file's earlier contents were
    // carried over into the replacement.
    QCOMPARE(readValue(store, "pos.deviceId"), QString("0123"));
}

void TestPlatform::secureFileCorruptIsKeptAside_data() {
    // Each row spoils the file in its own way, from cut-off JSON to a list where an object
    // belongs. In the last row "a" is fine and just "b" is a number, yet the file as a whole is
    // set aside. Where a row can hold a secret it does, so that a log message quoting the contents
    // would be caught.
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not JSON") << QByteArray("{\"values\": {\"pos.accessToken\": \"secret-token-value\"");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a list") << QByteArray("[\"secret-token-value\"]");
    QTest::newRow("no values") << QByteArray("{\"format\":1}");
    QTest::newRow("value not text") << QByteArray("{\"values\":{\"a\":\"secret-token-value\",\"b\":3}}");
}

void TestPlatform::secureFileCorruptIsKeptAside() {
    QFETCH(QByteArray, contents);
    QTemporaryDir temp;
    SecureFileStore store(temp.path() + "/secure", SecureFileStore::plainCodec());
    QVERIFY(QDir().mkpath(store.folder()));
    writeFile(store.filePath(), contents);

    {
        MessageCapture capture;
        // Reading is what discovers the damage. The caller gets none, as on a first start, and the
        // details go into the log message.
        QCOMPARE(readValue(store, "pos.accessToken"), std::nullopt);
        QVERIFY2(capture.messages.join('\n').contains("unreadable"), qPrintable(capture.messages.join('\n')));
        for (const auto& message : capture.messages)
            QVERIFY2(!message.contains("secret-token-value"), qPrintable(message));
    }
    const QString aside = store.filePath() + ".corrupt";
    QCOMPARE(contentsOf(aside), contents);
    // The file set aside may still hold secrets, so it has to be owner-only too, although
    // writeFile created the original with default permissions. For the "empty" row this is also
    // the proof that the file exists.
    QCOMPARE(modeOf(aside), 0600);
    QVERIFY(!QFile::exists(store.filePath()));

    // The store goes on with a fresh file; a second corrupt file does not replace the first one.
    QCOMPARE(writeValue(store, "pos.deviceId", "fresh"), QString());
    QCOMPARE(readValue(store, "pos.deviceId"), QString("fresh"));
    writeFile(store.filePath(), "garbage");
    {
        MessageCapture quiet;
        QCOMPARE(readValue(store, "pos.deviceId"), std::nullopt);
    }
    QCOMPARE(contentsOf(aside), contents);
    // The name ".corrupt" was taken, so the second file gets a number after it. Replacing the
    // first would destroy what could still be recovered from it.
    QCOMPARE(contentsOf(aside + ".1"), QByteArray("garbage"));
}

void TestPlatform::secureFileSealsValues() {
    QTemporaryDir temp;
    SecureFileStore store(temp.path() + "/secure", reversingCodec());
    QCOMPARE(writeValue(store, "pos.accessToken", "secret-token-value"), QString());
    QCOMPARE(readValue(store, "pos.accessToken"), QString("secret-token-value"));
    const QByteArray onDisk = contentsOf(store.filePath());
    // The names of the keys stay readable in the file; the values are what the codec seals.
    QVERIFY(onDisk.contains("pos.accessToken"));
    QVERIFY(!onDisk.contains("secret-token-value"));
}

void TestPlatform::secureFileKeepsValuesItCannotOpen() {
    QTemporaryDir temp;
    SecureFileStore store(temp.path() + "/secure", reversingCodec());
    QVERIFY(QDir().mkpath(store.folder()));
    // Sealed by someone else (another Windows user, another machine): unreadable here, yet kept.
    writeFile(store.filePath(), R"({"format":1,"values":{"pos.pinHash":"foreign-blob"}})");
    {
        MessageCapture capture;
        QCOMPARE(readValue(store, "pos.pinHash"), std::nullopt);
        // Even the sealed form must stay out of the log.
        QVERIFY(!capture.messages.join('\n').contains("foreign-blob"));
    }
    QCOMPARE(writeValue(store, "pos.deviceId", "d"), QString());
    // Writing one key rewrites the file as a whole, so values that could not be opened have to be
    // carried along as they are. Dropping them would lose them for the user or machine that can
    // open them.
    QVERIFY(contentsOf(store.filePath()).contains("foreign-blob"));
}

void TestPlatform::secureFileWriteFailureIsReported() {
    QTemporaryDir temp;
    Platform fresh; // its own StoreHealth
    ScopedPlatform scoped(fresh);
    const QString blocker = temp.path() + "/blocker";
    // A file standing where a folder is needed makes the save fail for any user. Taking away
    // permissions would not stop a test run as root.
    writeFile(blocker, "a file where the folder should be");
    SecureFileStore store(blocker + "/secure", SecureFileStore::plainCodec());
    {
        // The run goes on with the value; the failure is said, and the secret is in no message.
        MessageCapture capture;
        // An empty error although nothing reached the disk: the write succeeds for this run, and
        // the trouble is told through the log and storeHealth.
        QCOMPARE(writeValue(store, "pos.accessToken", "secret-token-value"), QString());
        QCOMPARE(readValue(store, "pos.accessToken"), QString("secret-token-value"));
        const QString said = capture.messages.join('\n');
        QVERIFY2(said.contains("could not save the secure store"), qPrintable(said));
        QVERIFY(!said.contains("secret-token-value"));
    }
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::cannotSave);
    // A second store on the same path finds nothing, which proves that the value read above came
    // from the first store's memory.
    QCOMPARE(readValue(*std::make_unique<SecureFileStore>(blocker + "/secure", SecureFileStore::plainCodec()),
                       "pos.accessToken"),
             std::nullopt);

    // Once the way is clear, the value held is saved.
    QVERIFY(QFile::remove(blocker));
    // No write is asked for again; the retry by itself has to bring the held value to disk and
    // clear the trouble.
    storeHealth()->retryUnsaved();
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
    SecureFileStore nextRun(blocker + "/secure", SecureFileStore::plainCodec());
    QCOMPARE(readValue(nextRun, "pos.accessToken"), QString("secret-token-value"));
}

// A file store's steps run on a thread of their own: asked together, they still run in their order,
// each one seeing the ones before it; a failure reaches the one who waits for it; and a store let go
// meanwhile still finishes them.
void TestPlatform::secureStepsRunOffTheUiThreadInTurn() {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/secure";
    auto store =
        std::make_shared<OffThreadSecureStore>(std::make_shared<SecureFileStore>(folder, SecureFileStore::plainCodec()));
    // Five steps are asked for without waiting in between. The token is written and then removed,
    // so its absence at the end depends on the order being kept.
    QCoro::Task<QString> first = captureVoid(store->write("pos.accessToken", "token-1"));
    QCoro::Task<QString> second = captureVoid(store->write("pos.staff", "{}"));
    QCoro::Task<QString> third = captureVoid(store->remove("pos.accessToken"));
    QCoro::Task<QString> fourth = captureVoid(store->write("pos.deviceId", "d-1"));
    QCoro::Task<Outcome<std::optional<QString>>> staff = capture(store->read("pos.staff"));
    // The event loop has not turned since the calls, so a step that is ready now would have run in
    // place and held up the calling thread.
    QVERIFY(!first.isReady());
    QVERIFY(!staff.isReady());
    // Lets go of the test's reference while the steps are pending. The tasks already handed out
    // must still complete, and what they wrote must be in the file.
    store.reset();

    // The step asked last is waited for first, so the order of waiting must not affect the order
    // of running. The read gives "{}" because the write of the same key came before it.
    QCOMPARE(QCoro::waitFor(std::move(staff)).value.value_or(std::nullopt), QString("{}"));
    for (QCoro::Task<QString>* step : {&first, &second, &third, &fourth})
        QCOMPARE(QCoro::waitFor(std::move(*step)), QString());
    SecureFileStore nextRun(folder, SecureFileStore::plainCodec());
    QCOMPARE(readValue(nextRun, "pos.accessToken"), std::nullopt);
    QCOMPARE(readValue(nextRun, "pos.staff"), QString("{}"));
    QCOMPARE(readValue(nextRun, "pos.deviceId"), QString("d-1"));

    // Where the steps ran, and what a failing one gives.
    auto watched = std::make_shared<ThreadsOfWrites>();
    OffThreadSecureStore offThread(watched);
    QCOMPARE(writeValue(offThread, "pos.deviceId", "d-2"), QString());
    QCOMPARE(writeValue(offThread, "pos.full", "secret-value"),
             QString("could not write the secure store file: disk full"));
    QCOMPARE(readValue(offThread, "pos.deviceId"), QString("d-2"));
    // The refused value must not show up for this run either; the read gives what the inner store
    // holds, which is nothing.
    QCOMPARE(readValue(offThread, "pos.full"), std::nullopt);
    QCOMPARE(watched->threads.size(), 2);
    for (QThread* thread : std::as_const(watched->threads))
        QVERIFY(thread != QThread::currentThread());
}

// A value this run read or wrote comes back at once, without a step on the thread; a change still on
// its way, a removal and a write that failed are never hidden by it.
void TestPlatform::secureValuesOfThisRunAreGivenAtOnce() {
    auto inner = std::make_shared<CountedSecureReads>();
    OffThreadSecureStore store(inner);
    // A value given at once: ready without a turn of the event loop, and the inner store not asked.
    const auto atOnce = [&](const QString& key) -> std::optional<std::optional<QString>> {
        const int before = inner->reads.load();
        QCoro::Task<Outcome<std::optional<QString>>> reading = capture(store.read(key));
        // Has to be taken before waitFor, since after waiting the task is finished in either case.
        const bool ready = reading.isReady();
        const std::optional<QString> value = QCoro::waitFor(std::move(reading)).value.value_or(std::nullopt);
        if (!ready || inner->reads.load() != before)
            return std::nullopt;
        return value;
    };
    using Given = std::optional<std::optional<QString>>;

    QCOMPARE(writeValue(store, "pos.accessToken", "t-1"), QString());
    QCOMPARE(atOnce("pos.accessToken"), Given(QString("t-1")));
    QCOMPARE(readValue(store, "pos.staff"), std::nullopt);
    QCOMPARE(inner->reads.load(), 1);
    // The one read counted above found nothing, and that answer is remembered as well: the absence
    // now comes back without a second read.
    QCOMPARE(atOnce("pos.staff"), Given(std::optional<QString>()));

    // A read asked behind a change of its key waits for it and gives the new value.
    QCoro::Task<QString> changing = captureVoid(store.write("pos.accessToken", "t-2"));
    // "t-1" is known from the earlier write, but a change to the key is under way. Answering at
    // once here would hand out the old value.
    QCoro::Task<Outcome<std::optional<QString>>> behind = capture(store.read("pos.accessToken"));
    QCOMPARE(QCoro::waitFor(std::move(behind)).value.value_or(std::nullopt), QString("t-2"));
    QCOMPARE(QCoro::waitFor(std::move(changing)), QString());
    QCOMPARE(atOnce("pos.accessToken"), Given(QString("t-2")));

    QCOMPARE(removeValue(store, "pos.accessToken"), QString());
    QCOMPARE(atOnce("pos.accessToken"), Given(std::optional<QString>()));

    // Keys changed together (a sign-in) give their last change, not what was known before it.
    QCOMPARE(writeValue(store, "pos.staff", "s-1"), QString());
    // The same key appears twice, removed first and then set to "s-2". Remembering the first
    // change would give none, and keeping the older knowledge would give "s-1".
    const SecureChanges signIn = {{QStringLiteral("pos.staff"), std::nullopt},
                                  {QStringLiteral("pos.accessToken"), QStringLiteral("t-3")},
                                  {QStringLiteral("pos.staff"), QStringLiteral("s-2")}};
    QCOMPARE(QCoro::waitFor(captureVoid(store.apply(signIn))), QString());
    QCOMPARE(atOnce("pos.accessToken"), Given(QString("t-3")));
    QCOMPARE(atOnce("pos.staff"), Given(QString("s-2")));

    // The store refused the write: what it holds is read from it again, not the value refused.
    QCOMPARE(writeValue(store, "pos.deviceId", "d-1"), QString());
    inner->setFailing(true);
    // The write of "d-2" fails after "d-1" was stored. From here on the store can trust neither
    // value it had in hand, so the next read has to go to the inner store.
    QVERIFY(!writeValue(store, "pos.deviceId", "d-2").isEmpty());
    inner->setFailing(false);
    const int before = inner->reads.load();
    // Given() is the expected answer here: the value had to be fetched, with exactly one inner
    // read as the next line shows. The second call then gets "d-1" at once, because that fetch
    // made it known again.
    QCOMPARE(atOnce("pos.deviceId"), Given());
    QCOMPARE(inner->reads.load(), before + 1);
    QCOMPARE(atOnce("pos.deviceId"), Given(QString("d-1")));
}

// Changes to several keys: the file store writes its file once for them all (a sign-in waits for one
// flush to the disk), a value it cannot seal fails the whole change, and off the UI thread they are
// one step in turn with the others. A store without its own way takes them one by one.
void TestPlatform::secureChangesGoTogether() {
    QTemporaryDir temp;
    Platform fresh;
    int flushes = 0;
    const FileSteps real;
    // Counts the flushes and passes each one on to the real step, so the files are still written
    // properly. The count stands for how often the store saves its file.
    fresh.fileSteps.flush = [&flushes, real](QFile& file, Durability durability) {
        ++flushes;
        return real.flush(file, durability);
    };
    ScopedPlatform scoped(fresh);
    const QString folder = temp.path() + "/secure";
    SecureFileStore store(folder, reversingCodec());
    QCOMPARE(writeValue(store, "pos.deviceId", "d-1"), QString());
    QCOMPARE(writeValue(store, "pos.staff", "{}"), QString());
    // The two writes that set the scene flushed as well; from here the count covers the grouped
    // change alone.
    flushes = 0;

    const SecureChanges changes{{"pos.staff", std::nullopt},
                                {"pos.lastPing", std::nullopt}, // not there: nothing to remove
                                {"pos.accessToken", "token-1"},
                                {"pos.accessToken", "token-2"}, // the last one counts
                                {"pos.pinHash", "hash"}};
    QCOMPARE(QCoro::waitFor(captureVoid(store.apply(changes))), QString());
    // Five changes, one of them without effect and two to the same key, cost a single save.
    QCOMPARE(flushes, 1);
    SecureFileStore nextRun(folder, reversingCodec());
    QCOMPARE(readValue(nextRun, "pos.deviceId"), QString("d-1"));
    QCOMPARE(readValue(nextRun, "pos.staff"), std::nullopt);
    QCOMPARE(readValue(nextRun, "pos.accessToken"), QString("token-2"));
    QCOMPARE(readValue(nextRun, "pos.pinHash"), QString("hash"));
    QVERIFY(!contentsOf(store.filePath()).contains("token-2")); // sealed, as a write seals

    // Removing what is not there changes nothing, and writes nothing.
    const QByteArray before = contentsOf(store.filePath());
    const SecureChanges nothing{{"pos.staff", std::nullopt}, {"pos.refreshToken", std::nullopt}};
    QCOMPARE(QCoro::waitFor(captureVoid(store.apply(nothing))), QString());
    // Still one: both keys are absent already, so the store neither flushes nor rewrites, and the
    // bytes on disk stay the same.
    QCOMPARE(flushes, 1);
    QCOMPARE(contentsOf(store.filePath()), before);

    // One value that cannot be sealed: none of the change is kept.
    SecureFileStore::Codec refusing = reversingCodec();
    // Copied out before the member is replaced. A lambda that called refusing.seal itself would
    // end up calling the replacement.
    const auto seal = refusing.seal;
    refusing.seal = [seal](const QString& value) -> std::optional<QString> {
        return value == QLatin1String("unsealable") ? std::nullopt : seal(value);
    };
    SecureFileStore picky(folder, refusing);
    const SecureChanges refused{{"pos.accessToken", "token-3"}, {"pos.pinHash", "unsealable"}};
    // The message names the key and leaves out the value, since an error text may end up in a log.
    QCOMPARE(QCoro::waitFor(captureVoid(picky.apply(refused))), QString("could not seal the value of pos.pinHash"));
    // "token-3" came first in the list and could be sealed, yet it is not kept either. Either the
    // whole group takes effect or the file stays as it was.
    QCOMPARE(readValue(picky, "pos.accessToken"), QString("token-2"));
    QCOMPARE(contentsOf(store.filePath()), before);

    // Off the UI thread: one step, in its turn after the write asked before it.
    auto offThread =
        std::make_shared<OffThreadSecureStore>(std::make_shared<SecureFileStore>(folder, reversingCodec()));
    // Not waited for before the group is asked, so "bea" wins over "anna" only when the two steps
    // run in the order they were asked.
    QCoro::Task<QString> write = captureVoid(offThread->write("pos.lastUsername", "anna"));
    const SecureChanges later{{"pos.lastUsername", "bea"}, {"pos.accessToken", std::nullopt}};
    QCoro::Task<QString> applied = captureVoid(offThread->apply(later));
    QCOMPARE(QCoro::waitFor(std::move(write)), QString());
    QCOMPARE(QCoro::waitFor(std::move(applied)), QString());
    QCOMPARE(readValue(*offThread, "pos.lastUsername"), QString("bea"));
    QCOMPARE(readValue(*offThread, "pos.accessToken"), std::nullopt);

    // A store without its own way: one write after another, on the store's thread, up to a failure.
    auto watched = std::make_shared<ThreadsOfWrites>();
    OffThreadSecureStore byOne(watched);
    // Taken one by one, "d-2" is stored, "pos.full" throws, and "pos.pinHash" is never tried. That
    // is why two writes are counted for three changes, and why the first one stays in place.
    const SecureChanges failing{{"pos.deviceId", "d-2"}, {"pos.full", "secret-value"}, {"pos.pinHash", "h"}};
    QCOMPARE(QCoro::waitFor(captureVoid(byOne.apply(failing))),
             QString("could not write the secure store file: disk full"));
    QCOMPARE(readValue(byOne, "pos.deviceId"), QString("d-2"));
    QCOMPARE(readValue(byOne, "pos.pinHash"), std::nullopt);
    QCOMPARE(watched->threads.size(), 2);
    for (QThread* thread : std::as_const(watched->threads))
        QVERIFY(thread != QThread::currentThread());
}

void TestPlatform::createdSecureStoreFollowsTheDataFolder() {
    // No session bus here: the owner-only file is chosen, under the data folder.
    EnvironmentGuard busGuard("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir temp;
    Platform bundle;
    bundle.localAppDataFolder = [&] { return temp.path(); };
    {
        ScopedPlatform scoped(bundle);
        auto store = secureStore();
        QCOMPARE(secureStore(), store); // made once per bundle
        QCOMPARE(writeValue(*store, "pos.deviceId", "abc"), QString());
        QVERIFY(QFile::exists(temp.path() + "/Kelvane POS/secure/secure-store.json"));
    }
    // The second half repeats the steps without a data folder. There is still a store object to
    // call, so callers need no null check, but it has nowhere to keep anything.
    bundle.localAppDataFolder = [] { return QString(); };
    ScopedPlatform noFolder(bundle);
    auto store = secureStore();
    QVERIFY(!writeValue(*store, "pos.deviceId", "abc").isEmpty());
    // Reading gives an error, not none: "there is no place to look" must not be mistaken for "this
    // key was never set".
    QVERIFY(!readError(*store, "pos.deviceId").isEmpty());
}

void TestPlatform::memorySecureStore() {
    MemorySecureStore store;
    QCOMPARE(readValue(store, "k"), std::nullopt);
    QCOMPARE(writeValue(store, "k", "v"), QString());
    QCOMPARE(readValue(store, "k"), QString("v"));
    // The switch makes reads, writes and removals fail without touching what is held. Hence "v" is
    // back once it is turned off, and neither the refused "w" nor the refused removal left a
    // trace.
    store.setFailing(true);
    QVERIFY(!readError(store, "k").isEmpty());
    QVERIFY(!writeValue(store, "k", "w").isEmpty());
    QVERIFY(!removeValue(store, "k").isEmpty());
    store.setFailing(false);
    QCOMPARE(readValue(store, "k"), QString("v"));
    QCOMPARE(removeValue(store, "k"), QString());
    QCOMPARE(readValue(store, "k"), std::nullopt);
}

void TestPlatform::settingsPreferenceRoundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << QVariant(QStringLiteral("dark"));
    // An empty text is a value of its own and must come back as present, not as a missing key.
    QTest::newRow("text empty") << QVariant(QString(""));
    QTest::newRow("text with commas and quotes") << QVariant(QStringLiteral("a, b; \"c\" = d"));
    QTest::newRow("JSON text") << QVariant(QStringLiteral(R"([{"id":"j1","lines":["x","y"],"n":2.5}])"));
    QTest::newRow("text with line breaks") << QVariant(QStringLiteral("one\ntwo\r\nthree\\four"));
    QTest::newRow("text unicode") << QVariant(QStringLiteral("Café – 東京"));
    // QSettings writes special values in a notation that starts with "@", so a text of this shape
    // must be escaped to come back as text.
    QTest::newRow("text that looks like a list") << QVariant(QStringLiteral("@Invalid()"));
    QTest::newRow("integer") << QVariant(qint64(5));
    QTest::newRow("integer zero") << QVariant(qint64(0));
    QTest::newRow("integer negative") << QVariant(qint64(-12));
    // 2 to the power of 42 is 4398046511104, too large for 32 bits, so a store that narrowed the
    // number on its way would be found out.
    QTest::newRow("integer large") << QVariant(qint64(1) << 42);
    QTest::newRow("flag on") << QVariant(true);
    QTest::newRow("flag off") << QVariant(false);
    // A comma separates list items in the INI format, so the one inside "b, c" must not split it.
    // Lists of one and of none are the shapes easily mistaken for a plain text or for no value.
    QTest::newRow("list") << QVariant(QStringList{"a", "b, c", "d"});
    QTest::newRow("list of one") << QVariant(QStringList{"only"});
    QTest::newRow("list empty") << QVariant(QStringList{});
}

void TestPlatform::settingsPreferenceRoundTrip() {
    QFETCH(QVariant, value);
    QTemporaryDir temp;
    const QString path = temp.path() + "/Kelvane POS/preferences.ini";
    // The slash matters because QSettings treats it as the border between a group and a key. The
    // key has to come back under its whole name.
    const QString key = QStringLiteral("pos.hubEnabled.r-1/x");
    {
        SettingsPreferenceStore store(path);
        bool written = false;
        // The setter is picked by the exact type in the row. Asking whether the variant can be
        // converted would not do, since numbers and flags also convert to text.
        if (value.metaType() == QMetaType::fromType<QString>())
            written = store.setText(key, value.toString());
        else if (value.metaType() == QMetaType::fromType<qint64>())
            written = store.setInteger(key, value.toLongLong());
        else if (value.metaType() == QMetaType::fromType<bool>())
            written = store.setFlag(key, value.toBool());
        else
            written = store.setTextList(key, value.toStringList());
        QVERIFY(written);
    }
    // Read back by a new store, as the next run does.
    SettingsPreferenceStore store(path);
    QVERIFY(store.contains(key));
    if (value.metaType() == QMetaType::fromType<QString>())
        QCOMPARE(store.text(key), value.toString());
    else if (value.metaType() == QMetaType::fromType<qint64>())
        QCOMPARE(store.integer(key), value.toLongLong());
    else if (value.metaType() == QMetaType::fromType<bool>())
        QCOMPARE(store.flag(key), value.toBool());
    else
        QCOMPARE(store.textList(key), value.toStringList());

    QVERIFY(store.remove(key));
    QVERIFY(!store.contains(key));
    // Opened anew from the file, so the removal is shown to have been saved and not just forgotten
    // in memory.
    QCOMPARE(SettingsPreferenceStore(path).contains(key), false);
}

void TestPlatform::preferenceWrongKindReadsNone() {
    QTemporaryDir temp;
    SettingsPreferenceStore file(temp.path() + "/preferences.ini");
    MemoryPreferenceStore memory;
    // The file store and the memory store are held to the same answers, so code tested over the
    // memory store meets the same rules with the real one.
    for (PreferenceStore* store :
         {static_cast<PreferenceStore*>(&file), static_cast<PreferenceStore*>(&memory)}) {
        QVERIFY(store->setText("pos.themeMode", "Dark"));
        QVERIFY(store->setTextList("pos.list", {"a", "b"}));
        // Text that is no number reads as none and not as 0, and likewise not as false for a flag.
        // A caller can so tell an unusable value from a real zero and use its own default.
        QCOMPARE(store->integer("pos.themeMode"), std::nullopt);
        QCOMPARE(store->flag("pos.themeMode"), std::nullopt);
        QCOMPARE(store->text("pos.list"), std::nullopt);
        QCOMPARE(store->text("pos.missing"), std::nullopt);
        QCOMPARE(store->integer("pos.missing"), std::nullopt);
        QCOMPARE(store->flag("pos.missing"), std::nullopt);
        QCOMPARE(store->textList("pos.missing"), std::nullopt);
    }
}

void TestPlatform::settingsPreferenceWriteFailure() {
    QTemporaryDir temp;
    const QString blocker = temp.path() + "/Kelvane POS";
    writeFile(blocker, "a file where the folder should be");
    SettingsPreferenceStore store(blocker + "/preferences.ini");
    // Has to be announced before the write that logs it. Qt Test fails the test if the message
    // never comes, so this also proves that the failure is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not save the preferences"));
    QVERIFY(!store.setInteger("pos.lockAfterMinutes", 3));
    QCOMPARE(store.integer("pos.lockAfterMinutes"), 3); // kept for the run

    // Once the way is clear, writes work again.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(store.setInteger("pos.lockAfterMinutes", 7));
    QCOMPARE(SettingsPreferenceStore(blocker + "/preferences.ini").integer("pos.lockAfterMinutes"), 7);
}

void TestPlatform::journalAppendsAndReadsBack_data() {
    QTest::addColumn<bool>("onDisk");
    QTest::newRow("file") << true;
    QTest::newRow("memory") << false;
}

// Both stores keep the same lines, so the spool's tests over the memory store hold for the file.
void TestPlatform::journalAppendsAndReadsBack() {
    QFETCH(bool, onDisk);
    QTemporaryDir temp;
    const QString key = QStringLiteral("pos.printQueue.v1");
    SettingsPreferenceStore file(temp.path() + "/Kelvane POS/preferences.ini");
    MemoryPreferenceStore memory;
    PreferenceStore& store = onDisk ? static_cast<PreferenceStore&>(file) : memory;
    // Puts raw bytes in place of the journal, past the append that would end each line properly.
    // That is how a half-written last line is made.
    const auto cutShort = [&](const QByteArray& bytes) {
        if (onDisk)
            writeFile(file.journalPath(key), bytes);
        else
            memory.putJournal(key, bytes);
    };

    // A journal never written is told apart from an empty one: here it does not exist, while after
    // being replaced by no lines further down it exists with no bytes.
    QCOMPARE(store.journal(key).exists, false);
    QVERIFY(store.appendJournal(key, {R"({"id":"a"})", R"({"id":"b"})"}, Durability::onDisk));
    // Left to the system: kept for every reader at once, on disk a moment later.
    QVERIFY(store.appendJournal(key, {R"({"removed":"a"})"}, Durability::withTheSystem));
    // Each entry is followed by a line break, the last one included, and the less durable append
    // is visible to a reader straight away.
    QCOMPARE(store.journal(key).bytes, QByteArray("{\"id\":\"a\"}\n{\"id\":\"b\"}\n{\"removed\":\"a\"}\n"));
    if (onDisk) // read back by a new store, as the next run does
        QCOMPARE(SettingsPreferenceStore(file.filePath()).journal(key).bytes, store.journal(key).bytes);

    // A line a kill cut short stays a line of its own: the next one is not glued to it.
    cutShort("{\"id\":\"a\"}\n{\"id\":\"b");
    QVERIFY(store.appendJournal(key, {R"({"id":"c"})"}, Durability::onDisk));
    // The bytes ended in the middle of the second entry, so the append first had to close that
    // line. A reader then finds three lines, of which the middle one is broken; without the added
    // break the good third entry would be lost with it.
    QCOMPARE(store.journal(key).bytes, QByteArray("{\"id\":\"a\"}\n{\"id\":\"b\n{\"id\":\"c\"}\n"));

    QVERIFY(store.replaceJournal(key, {R"({"id":"c"})"}));
    QCOMPARE(store.journal(key).bytes, QByteArray("{\"id\":\"c\"}\n"));
    QVERIFY(store.replaceJournal(key, {}));
    QCOMPARE(store.journal(key).exists, true);
    QCOMPARE(store.journal(key).bytes, QByteArray());
    if (onDisk) // the replacement leaves nothing beside the journal
        QCOMPARE(QDir(temp.path() + "/Kelvane POS").entryList(QDir::Files),
                 QStringList{"pos.printQueue.v1.jsonl"});
    // The preferences themselves are not touched by a journal.
    QCOMPARE(store.contains(key), false);
}

void TestPlatform::journalWriteFailure() {
    QTemporaryDir temp;
    const QString blocker = temp.path() + "/Kelvane POS";
    writeFile(blocker, "a file where the folder should be");
    SettingsPreferenceStore store(blocker + "/preferences.ini");
    const QString key = QStringLiteral("pos.printQueue.v1");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not write the journal"));
    QVERIFY(!store.appendJournal(key, {"{}"}, Durability::onDisk));
    QVERIFY(!store.replaceJournal(key, {"{}"})); // said once while it lasts
    // The failed append and the failed replacement must not leave the journal looking as if it
    // existed.
    QCOMPARE(store.journal(key).exists, false);

    // Once the way is clear, writes work again.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(store.appendJournal(key, {"{}"}, Durability::onDisk));
    QCOMPARE(store.journal(key).bytes, QByteArray("{}\n"));

    MemoryPreferenceStore memory;
    QVERIFY(memory.appendJournal(key, {"{}"}, Durability::onDisk));
    memory.setFailing(true);
    QVERIFY(!memory.appendJournal(key, {"[]"}, Durability::onDisk));
    QVERIFY(!memory.replaceJournal(key, {}));
    // Both refused calls left the earlier line alone. A replacement by no lines that had been half
    // carried out would show as empty bytes.
    QCOMPARE(memory.journal(key).bytes, QByteArray("{}\n"));

    // A power cut loses what was left to the system after the last write that reached the disk.
    memory.setFailing(false);
    QVERIFY(memory.appendJournal(key, {"[1]"}, Durability::withTheSystem));
    QVERIFY(memory.appendJournal(key, {"[2]"}, Durability::onDisk));
    QVERIFY(memory.appendJournal(key, {"[3]"}, Durability::withTheSystem));
    memory.loseWhatIsNotOnDisk();
    // The append of "[2]" goes to disk and takes the waiting "[1]" with it, as the two share one
    // file in order. "[3]" came after the last such write and is the one lost.
    QCOMPARE(memory.journal(key).bytes, QByteArray("{}\n[1]\n[2]\n"));
}

void TestPlatform::journalKeyMustNameAPlainFile() {
    QTemporaryDir temp;
    SettingsPreferenceStore store(temp.path() + "/data/preferences.ini");
    // The key becomes part of a file name, so it must not lead to a parent or inner folder, make a
    // hidden or nameless file, or name a drive. The backslash and the colon are refused here too,
    // although they matter as separators on Windows alone.
    for (const QString key : {"../pos.escape", "pos/inner", ".hidden", "", "pos\\back", "C:pos"}) {
        QCOMPARE(store.journalPath(key), QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not write the journal"));
        QVERIFY(!store.appendJournal(key, {"{}"}, Durability::onDisk));
    }
    // Not even the "data" folder was made, so a bad key is turned down before anything is created
    // on disk.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(store.journalPath("pos.printQueue.v1"), temp.path() + "/data/pos.printQueue.v1.jsonl");
}

void TestPlatform::memoryPreferenceStore() {
    MemoryPreferenceStore store;
    QVERIFY(store.setFlag("pos.hubEnabled.r1", true));
    QCOMPARE(store.flag("pos.hubEnabled.r1"), true);
    store.setFailing(true);
    QVERIFY(!store.setFlag("pos.hubEnabled.r1", false));
    QVERIFY(!store.remove("pos.hubEnabled.r1"));
    QCOMPARE(store.flag("pos.hubEnabled.r1"), true);
    // The list holds attempts, not successes: the refused change to false and the refused removal
    // are in it, although the flag is still true.
    QCOMPARE(store.writes(),
             QStringList({"pos.hubEnabled.r1=true", "pos.hubEnabled.r1=false", "remove pos.hubEnabled.r1"}));
}

void TestPlatform::preferencesWithoutDataFolderRefuseWrites() {
    Platform bundle;
    bundle.localAppDataFolder = [] { return QString(); };
    ScopedPlatform scoped(bundle);
    // Announced before the store is asked for, so it covers the warning whether it is logged when
    // the store is made or at the write.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no data folder"));
    auto store = preferenceStore();
    QVERIFY(!store->setText("pos.colorScheme", "teal"));
    QCOMPARE(store->text("pos.colorScheme"), std::nullopt);
}

void TestPlatform::openExternal_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    // What may open is decided by the scheme, compared without regard to case, and web links need
    // a host as well. The refused rows include a drive letter, which looks like a scheme because a
    // colon follows it, and a bare host name without any scheme.
    QTest::newRow("https with & | ^ %") << "https://example.com/a?b=1&c=2|3^4&d=%20x%26y" << true;
    QTest::newRow("http") << "http://example.com/path#part" << true;
    QTest::newRow("mailto with & and %") << "mailto:help@example.com?subject=Till%20help&body=a&b" << true;
    QTest::newRow("tel") << "tel:+44-20-1234-5678" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << true;
    QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("cmd") << "cmd:/c calc" << false;
    QTest::newRow("windows path") << "C:\\Windows\\System32\\calc.exe" << false;
    QTest::newRow("ms-settings") << "ms-settings:privacy" << false;
    QTest::newRow("no scheme") << "example.com" << false;
    QTest::newRow("https without host") << "https:///etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPlatform::openExternal() {
    QFETCH(QString, link);
    QFETCH(bool, opens);
    QList<QUrl> opened;
    Platform bundle;
    // Records the link in place of opening it, so the test can compare what would have been handed
    // to the desktop and no browser starts.
    bundle.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    bundle.startDetached = [](const QString& program, const QStringList&, const QString&) {
        // Ends the test run on the spot if a link is ever turned into a program start, where
        // characters such as & and | could gain a meaning of their own.
        qFatal("openExternal must not start %s", qPrintable(program));
        return false;
    };
    ScopedPlatform scoped(bundle);
    const QUrl url(link);
    if (!opens)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused to open a link"));
    QCOMPARE(::openExternal(url), opens);
    if (!opens) {
        QVERIFY(opened.isEmpty());
        return;
    }
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), url);
    // Compares the encoded text as well, since the exact escapes matter: "%26" turned into "&"
    // would cut one query value into two.
    QCOMPARE(opened.first().toString(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded));
}

void TestPlatform::revealFileOpensTheFolder() {
    QList<QUrl> opened;
    Platform bundle;
    bundle.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    ScopedPlatform scoped(bundle);
    QTemporaryDir temp;
    const QString folder = temp.path() + "/Kelvane POS/logs & more";
    QVERIFY(revealFile(folder + "/kelvane-log.txt"));
    // The request is for the folder that holds the file. Neither exists here, so this checks the
    // address alone, including the blanks and the "&" in its name.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

void TestPlatform::runPassesArgumentsLiterally() {
    // Each of these means something to a shell. Had one been involved, "$(id)" would come back as
    // the output of a command and "*" as a list of files, and the echoed line would no longer
    // equal the arguments joined by blanks.
    const QStringList arguments{"a;b",    "$(id)", "`id`", "&&",     "|",  "'q'",
                                "\"dq\"", "*",     "~",    "%PATH%", "x y"};
    ScopedPlatform real{Platform()};
    const ProcessResult result = QCoro::waitFor(runProcess("/bin/echo", arguments, std::chrono::seconds(30)));
    QVERIFY(result.started);
    QVERIFY(result.succeeded());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QString::fromUtf8(result.standardOutput), arguments.join(' ') + '\n');
}

void TestPlatform::runReportsFailures_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("standardError");
    // -1 stands in the exit code column wherever the program gave none, because it never started
    // or because it was still running when the time was up.
    QTest::newRow("missing program") << "/nonexistent/kelvane-installer" << QStringList() << false << false
                                     << -1 << QByteArray();
    QTest::newRow("exit code and stderr") << "/bin/sh" << QStringList{"-c", "echo oops >&2; exit 3"} << true
                                          << false << 3 << QByteArray("oops\n");
    QTest::newRow("time-out leaves it running")
        << "/bin/sleep" << QStringList{"60"} << true << true << -1 << QByteArray();
}

void TestPlatform::runReportsFailures() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, started);
    QFETCH(bool, timedOut);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, standardError);
    // The row that is meant to time out gets a short limit so the test stays quick. The others get
    // a generous one, so that a slow machine does not turn them into time-outs.
    const auto timeout = timedOut ? std::chrono::milliseconds(200) : std::chrono::milliseconds(30000);
    const ProcessResult result = QCoro::waitFor(systemRunProcess(program, arguments, timeout));
    QCOMPARE(result.started, started);
    QCOMPARE(result.timedOut, timedOut);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.standardError, standardError);
    QVERIFY(!result.succeeded());
    // A program that ran and ended with code 3 speaks through its exit code and standard error, so
    // an error text is demanded just for the cases that have neither.
    if (!started || timedOut)
        QVERIFY(!result.errorText.isEmpty());
    if (timedOut) {
        // Still running, as an installer must be: stopped here by the test itself.
        QVERIFY(result.processId > 0);
        // Signal 0 sends nothing and just asks whether the process exists, which shows that the
        // time-out did not end it.
        QCOMPARE(::kill(pid_t(result.processId), 0), 0);
        QCOMPARE(::kill(pid_t(result.processId), SIGKILL), 0);
        // Once it ended, the till's side of it went too: the ended program was reaped.
        QTRY_VERIFY(::kill(pid_t(result.processId), 0) != 0);
    }
}

void TestPlatform::startDetachedUsesWorkingFolder() {
    QTemporaryDir temp;
    ScopedPlatform real{Platform()};
    // The output name is relative, so the file lands in the temporary folder just when the program
    // was started there, and its contents name the folder a second time.
    QVERIFY(startDetached("/bin/sh", {"-c", "pwd > where.txt"}, temp.path()));
    // The program runs on by itself and there is nothing to wait on, so the file is looked at
    // again and again until it holds the full line.
    QTRY_COMPARE(contentsOf(temp.path() + "/where.txt"), temp.path().toUtf8() + '\n');
    QVERIFY(!startDetached("/nonexistent/kelvanetill", {}));
}

KELVANE_TEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"

void TestPlatform::mappingAheadKeepsWhatThePagesHold() {
    // A shared mapping, as a window's frame is: a quarter written before, half of it written while
    // its pages are mapped ahead, the last quarter left alone.
    constexpr std::size_t kPage = 4096;
    // 16 MiB makes 4096 pages of 4096 bytes, enough for the writes below to overlap with the
    // mapping running beside them.
    constexpr std::size_t kSize = 16 * 1024 * 1024;
    void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    QVERIFY(memory != MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(memory);
    // Releases the memory on every way out, since a failed check returns from the middle of the
    // test.
    const auto unmap = qScopeGuard([&] { munmap(memory, kSize); });
    std::memset(bytes, 0x5a, kSize / 4);

    // The range starts and ends inside a page, 100 bytes in from either edge. The first and the
    // last page are thus covered in part, and the last one is still expected to be in memory
    // further down.
    std::future<void> mapped = mapAheadForWriting(bytes + 100, kSize - 200);
    // Stamps one byte in each page of the first half while the mapping may still be going on. The
    // value is the low eight bits of the page number, so page 300 gets 44; mapping ahead must not
    // wipe it.
    for (std::size_t at = 0; at < kSize / 2; at += kPage)
        bytes[at + 7] = static_cast<unsigned char>(at / kPage);
    // Comes before the first check that could return early, so the memory is not released while
    // its pages are still being mapped.
    mapped.wait();

    // The quarter nobody touched is in memory all the same, where the system maps ahead at all
    // (asked before anything reads it: a read would bring it in).
    std::vector<unsigned char> resident(kSize / kPage);
    QCOMPARE(mincore(memory, kSize, resident.data()), 0);
    // Finds out whether this kernel knows the request at all; if not, the loop below is skipped.
    // It is tried on the first page, which has long been written, and after the residency was
    // recorded, so it cannot influence the result.
    const bool mapsAhead = madvise(memory, kPage, MADV_POPULATE_WRITE) == 0;
    // Runs over pages 3072 to 4095, the last quarter. The lowest bit of each entry from mincore
    // says whether that page is in memory.
    for (std::size_t page = kSize * 3 / 4 / kPage; mapsAhead && page < resident.size(); ++page)
        QVERIFY2(resident[page] & 1, qPrintable(QStringLiteral("page %1 is not in memory").arg(page)));

    for (std::size_t at = 0; at < kSize; ++at) {
        // A new anonymous mapping is zeroed, so a byte is 0 unless the test wrote it. The stamp is
        // applied after the fill and wins over it: byte 4102 holds 0x5a, byte 4103 (page 1, offset
        // 7) holds 1, and beyond the first half everything is 0.
        unsigned char wanted = at < kSize / 4 ? 0x5a : 0;
        if (at < kSize / 2 && at % kPage == 7)
            wanted = static_cast<unsigned char>(at / kPage);
        if (bytes[at] != wanted)
            QFAIL(qPrintable(QStringLiteral("byte %1 holds %2, not %3").arg(at).arg(bytes[at]).arg(wanted)));
    }
}
