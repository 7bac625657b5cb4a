// ctest-label: unit
// The digest a download is verified with: known SHA-256 values (through OpenSSL, and through Qt
// when OpenSSL cannot be loaded), files longer than one read, and files that cannot be read.

#include "features/update/model/update_hash.h"
#include "platform/on_demand_library.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <optional>
#include <tuple>

#include "support/test_main.h"

// Writes files of known content into a temporary folder and checks that the hashing functions
// return the expected SHA-256 digest, both directly and as awaited tasks. init() gives each test
// function and each data row a fresh folder, and fileWith() puts the input there under one fixed
// name. Tests that make a private copy first install a Platform whose temporary folder lies inside
// that same folder, so leftovers can be listed and go away with it. The remaining tests cover
// letter case, mismatches, and paths that give neither digest nor copy.
class TestUpdateHash : public QObject {
    Q_OBJECT

private slots:
    void init();
    void knownDigests_data();
    void knownDigests();
    void unreadableFileHasNoDigest();
    void matchIgnoresLetterCase();
    void mismatchIsFalse();
    void privateCopyIsTheHashedBytes();
    void unreadableFileHasNoCopy();

private:
    // Returns the path of the written file, or an empty string when it could not be opened or
    // fully written, so callers check the result before hashing.
    QString fileWith(const QByteArray& content);

    // Replaced in init(), which destroys the previous row's folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdateHash::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestUpdateHash::fileWith(const QByteArray& content) {
    // The name is the same for every call, so a second call in one test overwrites the first file.
    // privateCopyIsTheHashedBytes() relies on this to put other bytes at the path it copied from.
    const QString path = m_dir->filePath(QStringLiteral("update.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

void TestUpdateHash::knownDigests_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("withOpenSsl");
    const QList<std::tuple<const char*, QByteArray, QString>> known = {
        {"empty", QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Longer than one read, ending inside a read and exactly at the end of one.
        {"3 MiB and 7 bytes", QByteArray(3 * 1048576 + 7, 'a'),
         "7d8aedf62548b6943c912ca5192d7a2c13322cd689d7a47d4b3944b4bb2e30c6"},
        {"4 MiB", QByteArray(4 * 1048576, 'a'),
         "299285fc41a44cdb038b9fdaf494c76ca9d0c866672b2b266c1a0c17dda60a05"},
    };
    // Each input is added twice, once per hashing route, so the six inputs give twelve rows. The
    // suffix keeps the row names distinct.
    for (const bool withOpenSsl : {true, false})
        for (const auto& [name, content, digest] : known)
            QTest::addRow("%s%s", name, withOpenSsl ? "" : ", OpenSSL missing")
                << content << digest << withOpenSsl;
}

void TestUpdateHash::knownDigests() {
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    QFETCH(bool, withOpenSsl);
    Platform here;
    // Private copies are made below this folder, which keeps them out of the system's temporary
    // folder.
    here.tempFolder = [this] { return m_dir->filePath(QStringLiteral("tmp")); };
    ScopedPlatform scoped(std::move(here));
    // Filled only in the rows without OpenSSL. It is declared after the scoped platform, so the
    // library name is put back before the platform is.
    std::optional<ScopedLibraryName> missing;
    if (!withOpenSsl) {
        missing.emplace(OnDemand::crypto, LibraryName{QStringLiteral("kelvane-no-such-crypto"), 1});
        // One expected warning for each of the three hashing calls below. QTest fails a row whose
        // expected message never arrives, so this also proves that the fallback was taken every
        // time.
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^OpenSSL could not be loaded, hashing with Qt"));
    }
    const QString path = fileWith(content);
    QVERIFY(!path.isEmpty());
    // The same file goes through the immediate call, the awaited task and the private copy, and
    // all three have to agree with the published digest.
    QCOMPARE(sha256OfFileNow(path), digest);
    QCOMPARE(QCoro::waitFor(sha256OfFile(path)), digest);
    const PrivateCopy copy = QCoro::waitFor(privateCopyOf(path));
    QCOMPARE(copy.sha256, digest);
}

void TestUpdateHash::unreadableFileHasNoDigest() {
    QVERIFY(!sha256OfFileNow(m_dir->filePath(QStringLiteral("missing.zip"))));
    QVERIFY(!sha256OfFileNow(m_dir->path())); // a folder
    // The expected value is the digest of empty content, so a missing file that was hashed as if
    // it were empty would wrongly match here.
    QVERIFY(!QCoro::waitFor(
        fileHashMatches(m_dir->filePath(QStringLiteral("missing.zip")),
                        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"))));
}

void TestUpdateHash::matchIgnoresLetterCase() {
    const QString path = fileWith("abc");
    QVERIFY(!path.isEmpty());
    QVERIFY(QCoro::waitFor(fileHashMatches(
        path, QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"))));
}

void TestUpdateHash::mismatchIsFalse() {
    // One letter away from "abc", whose digest is expected below.
    const QString path = fileWith("abd");
    QVERIFY(!path.isEmpty());
    QVERIFY(!QCoro::waitFor(fileHashMatches(
        path, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"))));
    // An empty expected digest is a mismatch too, not a check that is skipped.
    QVERIFY(!QCoro::waitFor(fileHashMatches(path, QString())));
}

void TestUpdateHash::privateCopyIsTheHashedBytes() {
    Platform here;
    here.tempFolder = [this] { return m_dir->filePath(QStringLiteral("tmp")); };
    ScopedPlatform scoped(std::move(here));
    const QByteArray content(3 * 1048576 + 7, 'a');
    const QString original = fileWith(content);

    const PrivateCopy copy = QCoro::waitFor(privateCopyOf(original));
    QCOMPARE(copy.sha256.value_or(QString()),
             QStringLiteral("7d8aedf62548b6943c912ca5192d7a2c13322cd689d7a47d4b3944b4bb2e30c6"));
    QVERIFY(copy.path != original);
    // Its folder is this user's alone.
    const QFileInfo folder(QFileInfo(copy.path).absolutePath());
    // For a QFileInfo of a folder, absolutePath() is its parent, so this places the copy in a
    // folder of its own directly below the temporary folder.
    QCOMPARE(folder.absolutePath(), m_dir->filePath(QStringLiteral("tmp")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Only the group and other bits are compared, since the owner's bits are free to vary.
    QCOMPARE((folder.permissions() & others).toInt(), 0);

    // A file put at the original's path afterwards changes nothing in the copy.
    QVERIFY(QFile::remove(original));
    fileWith("swapped in");
    QFile copied(copy.path);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), content);
}

void TestUpdateHash::unreadableFileHasNoCopy() {
    Platform here;
    here.tempFolder = [this] { return m_dir->filePath(QStringLiteral("tmp")); };
    ScopedPlatform scoped(std::move(here));
    {
        // The inner block ends the result's lifetime before the folder is listed.
        const PrivateCopy copy =
            QCoro::waitFor(privateCopyOf(m_dir->filePath(QStringLiteral("missing.zip"))));
        QVERIFY(!copy.sha256);
        QVERIFY(copy.path.isEmpty());
    }
    // Nothing stays behind.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateHash)
#include "test_update_hash.moc"
