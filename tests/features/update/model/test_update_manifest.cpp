// ctest-label: unit
// The release manifest as the till reads it, the names and sizes of its files, and the update state.

#include "features/update/model/update_manifest.h"
#include "features/update/model/update_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "support/test_main.h"

namespace {

// Feeds small JSON documents to UpdateManifest::fromJson and checks which files, build numbers and
// texts come out, then checks what an artifact and an UpdateState derive from them. The rows write
// HASH where a digest belongs, and json() puts this 64-digit value in its place before parsing.
// Absent or unusable values lead to no manifest or no file, while values of the wrong type have to
// throw. The later tests build artifacts and states directly, without JSON, to check file names,
// size labels, copying and the choice between zip and installer.
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Every HASH in the text is replaced, also inside a longer string, so "HASH0" becomes a
// 65-character digest. Text that is not valid JSON would give an empty object rather than an
// error.
QJsonObject json(const QString& text) {
    QString filled = text;
    filled.replace(QLatin1String("HASH"), kHash);
    return QJsonDocument::fromJson(filled.toUtf8()).object();
}

// Size 0 is the unknown size, for which sizeLabel() gives an empty text.
UpdateArtifact artifactAt(const QString& url, qint64 size = 0) {
    return UpdateArtifact{QUrl(url), kHash, size};
}

} // namespace

class TestUpdateManifest : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void wrongTypesAreErrors_data();
    void wrongTypesAreErrors();
    void hashIsNormalised();
    void notesAreTrimmed();
    void fileName_data();
    void fileName();
    void sizeLabel_data();
    void sizeLabel();
    void copyWith();
    void artifactFollowsTheMethod_data();
    void artifactFollowsTheMethod();
};

// An empty expected address means that file must be absent. When no manifest is expected, the two
// addresses are not compared at all.
void TestUpdateManifest::reads_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("manifest");
    QTest::addColumn<QString>("zipUrl");       // "" when none
    QTest::addColumn<QString>("installerUrl"); // "" when none

    QTest::newRow("no build") << R"({"url":"https://u.example/a.zip","sha256":"HASH"})" << false << ""
                              << "";
    // A null build counts as absent and gives no manifest, unlike a build given as text, which
    // throws in wrongTypesAreErrors().
    QTest::newRow("null build") << R"({"build":null,"url":"https://u.example/a.zip","sha256":"HASH"})"
                                << false << ""
                                << "";
    QTest::newRow("single zip") << R"({"build":25,"url":"https://u.example/a.zip","sha256":"HASH","size":3})"
                                << true << "https://u.example/a.zip"
                                << "";
    QTest::newRow("single .exe") << R"({"build":25,"url":"https://u.example/Setup.exe","sha256":"HASH"})"
                                 << true << ""
                                 << "https://u.example/Setup.exe";
    // The ending is compared without regard to case. The file is taken as the installer and must
    // not be offered as a zip as well.
    QTest::newRow("single .EXE is an installer only")
        << R"({"build":25,"url":"https://u.example/SETUP.EXE","sha256":"HASH"})" << true << ""
        << "https://u.example/SETUP.EXE";
    // Without a zipSha256 of its own, zipUrl is paired with the plain sha256, and it wins over the
    // plain url.
    QTest::newRow("zipUrl with the single hash")
        << R"({"build":25,"zipUrl":"https://u.example/z.zip","url":"https://u.example/other","sha256":"HASH"})"
        << true << "https://u.example/z.zip"
        << "";
    QTest::newRow("both forms")
        << R"({"build":25,"zipUrl":"https://u.example/z.zip","zipSha256":"HASH","installerUrl":"https://u.example/i.exe","installerSha256":"HASH"})"
        << true << "https://u.example/z.zip"
        << "https://u.example/i.exe";
    // Here the plain sha256 belongs to the .exe, so the zipUrl, which has no digest of its own,
    // gives no zip.
    QTest::newRow("installer keys beside a single .exe")
        << R"({"build":25,"url":"https://u.example/s.exe","sha256":"HASH","zipUrl":"https://u.example/z.zip"})"
        << true << ""
        << "https://u.example/s.exe";
    // One digit short. The only file is unusable, and a manifest without a usable file is no
    // manifest.
    QTest::newRow("63-character hash gives none")
        << R"({"build":25,"url":"https://u.example/a.zip","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"})"
        << false << ""
        << "";
    QTest::newRow("65-character hash gives none")
        << R"({"build":25,"url":"https://u.example/a.zip","sha256":"HASH0"})" << false << ""
        << "";
    QTest::newRow("address without a host")
        << R"({"build":25,"url":"/files/a.zip","sha256":"HASH"})" << false << ""
        << "";
    // An unusable file drops only itself. The installer is still good, so the manifest is kept.
    QTest::newRow("relative zip, good installer")
        << R"({"build":25,"zipUrl":"a.zip","zipSha256":"HASH","installerUrl":"https://u.example/i.exe","installerSha256":"HASH"})"
        << true << ""
        << "https://u.example/i.exe";
}

void TestUpdateManifest::reads() {
    QFETCH(QString, document);
    QFETCH(bool, manifest);
    QFETCH(QString, zipUrl);
    QFETCH(QString, installerUrl);

    const std::optional<UpdateManifest> read = UpdateManifest::fromJson(json(document));
    QCOMPARE(read.has_value(), manifest);
    // Rows that expect no manifest end here, because there is nothing further to read.
    if (!read)
        return;
    QCOMPARE(read->zip ? read->zip->url.toString() : QString(), zipUrl);
    QCOMPARE(read->installer ? read->installer->url.toString() : QString(), installerUrl);
    // Each accepted row has build 25 and names neither minBuild nor version, so the last two must
    // show their defaults.
    QCOMPARE(read->build, 25);
    QCOMPARE(read->minBuild, 0);
    QCOMPARE(read->version, QString());
}

// The other fields of each document are valid, so the one value of the wrong type is what has to
// cause the exception.
void TestUpdateManifest::wrongTypesAreErrors_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("build 25 as text") << R"({"build":"25","url":"https://u.example/a.zip","sha256":"HASH"})";
    QTest::newRow("minBuild as text")
        << R"({"build":25,"minBuild":"20","url":"https://u.example/a.zip","sha256":"HASH"})";
    QTest::newRow("size as text")
        << R"({"build":25,"url":"https://u.example/a.zip","sha256":"HASH","size":"9"})";
    QTest::newRow("notes as text")
        << R"({"build":25,"url":"https://u.example/a.zip","sha256":"HASH","notes":"x"})";
}

void TestUpdateManifest::wrongTypesAreErrors() {
    QFETCH(QString, document);
    QVERIFY_THROWS_EXCEPTION(UpdateManifestError, UpdateManifest::fromJson(json(document)));
}

void TestUpdateManifest::hashIsNormalised() {
    // Spaces on both sides and upper-case digits. The result must be the bare lower-case digest,
    // the form in which later comparisons expect it.
    const QString upper = QStringLiteral("  ") + kHash.toUpper() + QStringLiteral(" ");
    // A fractional build is cut, not rounded: 26.9 is read as 26.
    QJsonObject document = json(R"({"build":26.9,"version":"1.0.25","url":"https://u.example/a.zip","size":7,
                                    "minBuild":25,"publishedAt":"2024-05-02T10:00:00Z"})");
    // Inserted after parsing because the HASH placeholder could only supply the digest in its
    // normal form.
    document.insert(QStringLiteral("sha256"), upper);
    const auto read = UpdateManifest::fromJson(document);
    QVERIFY(read);
    QCOMPARE(read->zip->sha256, kHash);
    // The plain size goes with the plain url, here the zip.
    QCOMPARE(read->zip->size, 7);
    QCOMPARE(read->build, 26);
    QCOMPARE(read->minBuild, 25);
    QCOMPARE(read->version, QStringLiteral("1.0.25"));
    QVERIFY(read->publishedAt && read->publishedAt->isValid());
}

void TestUpdateManifest::notesAreTrimmed() {
    // Of three entries only one is left: the first loses its outer spaces, and the empty and the
    // blank one are dropped.
    const auto read = UpdateManifest::fromJson(json(
        R"({"build":25,"url":"https://u.example/a.zip","sha256":"HASH","notes":["  Faster bills. ","","   "]})"));
    QVERIFY(read);
    QCOMPARE(read->notes, QStringList{QStringLiteral("Faster bills.")});
}

// The name later becomes a file in the download folder, so whatever cannot serve as a plain file
// name has to fall back to "update".
void TestUpdateManifest::fileName_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "https://u.example/rel/kelvane-1.0.25.zip"
                           << "kelvane-1.0.25.zip";
    QTest::newRow("empty path") << "https://u.example"
                                << "update";
    QTest::newRow("only a slash") << "https://u.example/"
                                  << "update";
    QTest::newRow("query is not the name") << "https://u.example/a.zip?x=../../y"
                                           << "a.zip";
    // Decoded, the last part is ../../evil.exe. It is not reduced to evil.exe; the whole name is
    // given up.
    QTest::newRow("encoded traversal") << "https://u.example/%2e%2e%2f%2e%2e%2fevil.exe"
                                       << "update";
    QTest::newRow("encoded dots") << "https://u.example/files/%2e%2e"
                                  << "update";
    // Cutting the backslashes leaves "....evil.exe", which begins with a dot and is refused just
    // as .bashrc is.
    QTest::newRow("backslashes cut") << "https://u.example/..%5C..%5Cevil.exe"
                                     << "update";
    QTest::newRow("leading dot") << "https://u.example/.bashrc"
                                 << "update";
    QTest::newRow("single dot") << "https://u.example/a/."
                                << "update";
    // Decoded, this is "Kelvane Setup:1.exe". Unwanted characters inside a name are cut, and what
    // remains is still used.
    QTest::newRow("spaces and colons cut") << "https://u.example/Kelvane%20Setup:1.exe"
                                           << "KelvaneSetup1.exe";
    // Two euro signs, both cut, leave nothing.
    QTest::newRow("nothing usable") << "https://u.example/%E2%82%AC%E2%82%AC"
                                    << "update";
    // 96 letters and the four characters of ".zip" make exactly 100, the longest name that is
    // kept.
    QTest::newRow("100 characters kept")
        << "https://u.example/" + QString(96, u'a') + ".zip" << QString(96, u'a') + ".zip";
    // One letter more makes 101. The name is replaced, not shortened.
    QTest::newRow("101 characters") << "https://u.example/" + QString(97, u'a') + ".zip"
                                    << "update";
}

void TestUpdateManifest::fileName() {
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(artifactAt(url).fileName(), name);
}

// Sizes are divided by 1048576. Below ten the label has one decimal, from ten on it has none.
void TestUpdateManifest::sizeLabel_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("label");

    QTest::newRow("unknown") << qint64(0) << "";
    // 1048575 / 1048576 is just under 1 and rounds to 1.0 at one decimal.
    QTest::newRow("one byte short of 1 MiB") << qint64(1048575) << "1.0 MB";
    QTest::newRow("5 MiB") << qint64(5 * 1048576) << "5.0 MB";
    QTest::newRow("1 MiB short of 10 MiB") << qint64(9 * 1048576) << "9.0 MB";
    QTest::newRow("10 MiB") << qint64(10 * 1048576) << "10 MB";
    // 10.5 has no decimal in its label any more, and the half goes up to 11.
    QTest::newRow("10.5 MiB rounds up") << qint64(10.5 * 1048576) << "11 MB";
    QTest::newRow("50 MiB") << qint64(50 * 1048576) << "50 MB";
}

void TestUpdateManifest::sizeLabel() {
    QFETCH(qint64, size);
    QFETCH(QString, label);
    QCOMPARE(artifactAt(QStringLiteral("https://u.example/a.zip"), size).sizeLabel(), label);
}

void TestUpdateManifest::copyWith() {
    UpdateState state;
    state.file = QStringLiteral("/tmp/a.zip");
    state.error = QStringLiteral("old");

    // A clear flag wins over a value given in the same call, so the file ends up unset and not as
    // b.zip.
    const UpdateState cleared = state.copyWith({.file = QStringLiteral("/tmp/b.zip"), .clearFile = true});
    QVERIFY(!cleared.file);
    QCOMPARE(cleared.error, state.error);

    // Fields that are not named keep their value: the file survives, while the error goes because
    // its flag is set.
    const UpdateState moved =
        state.copyWith({.phase = UpdatePhase::downloading, .progress = 0.5, .clearError = true});
    QCOMPARE(moved.phase, UpdatePhase::downloading);
    QCOMPARE(moved.progress, 0.5);
    QCOMPARE(moved.file, state.file);
    QVERIFY(!moved.error);
}

void TestUpdateManifest::artifactFollowsTheMethod_data() {
    // Held as a number so that -1 can stand for a state whose method was not chosen yet.
    QTest::addColumn<int>("method"); // -1: none
    QTest::addColumn<bool>("withZip");
    QTest::addColumn<bool>("withInstaller");
    QTest::addColumn<QString>("expected"); // "zip", "installer" or ""

    QTest::newRow("copy") << int(UpdateMethod::copy) << true << true << "zip";
    // With the installer method the zip is no substitute, so there is no file to offer.
    QTest::newRow("installer over a zip only") << int(UpdateMethod::installer) << true << false << "";
    QTest::newRow("no method prefers the zip") << -1 << true << true << "zip";
    // A development build takes the installer when the release has no zip.
    QTest::newRow("dev build without a zip") << int(UpdateMethod::devBuild) << false << true << "installer";
}

void TestUpdateManifest::artifactFollowsTheMethod() {
    QFETCH(int, method);
    QFETCH(bool, withZip);
    QFETCH(bool, withInstaller);
    QFETCH(QString, expected);

    UpdateManifest manifest;
    manifest.build = 25;
    if (withZip)
        manifest.zip = artifactAt(QStringLiteral("https://u.example/zip"));
    if (withInstaller)
        manifest.installer = artifactAt(QStringLiteral("https://u.example/installer"));
    UpdateState state;
    state.manifest = manifest;
    // For -1 the state's method stays unset.
    if (method >= 0)
        state.method = UpdateMethod(method);
    const auto artifact = state.artifact();
    // The path "/zip" without its slash is "zip", so the expected column can name the file
    // directly.
    QCOMPARE(artifact ? artifact->url.path().mid(1) : QString(), expected);
    // Without a manifest there is nothing to choose from.
    QVERIFY(!UpdateState{}.artifact());
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateManifest)
#include "test_update_manifest.moc"
