// ctest-label: unit
// A picture kept at its size in the local folder reads back exactly as it was decoded, and a kept copy
// that cannot be trusted (cut short, overwritten, made for another size or from other bytes) is no
// copy at all: the caller decodes the original, and keeping it again puts a good copy in place.

#include "core/support/kept_picture.h"
#include "platform/platform.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

enum class Damage { emptied, cutShort, grown, otherMagic, hugeWidth, otherSize, otherMode, otherBytes };

// A picture with something in every corner, so a shifted or cut copy shows.
QImage sample(QColor middle) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 40, 40), Qt::red);
    p.fillRect(QRect(280, 160, 40, 40), Qt::blue);
    p.setBrush(middle);
    p.drawEllipse(QRect(110, 50, 100, 100));
    return image;
}

} // namespace

class TestKeptPicture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsBackWhatWasDecoded_data();
    void readsBackWhatWasDecoded();
    void aCopyThatCannotBeTrustedIsNone_data();
    void aCopyThatCannotBeTrustedIsNone();
    void withoutALocalFolderNothingIsKept();
    void eachUseKeepsItsOwnCopy();

private:
    QString source() const { return m_folder->filePath(QStringLiteral("photo.png")); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ScopedPlatform> m_platform;
};

void TestKeptPicture::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    Platform fake;
    fake.localAppDataFolder = [path = m_folder->path()] { return path; };
    m_platform = std::make_unique<ScopedPlatform>(std::move(fake));
    QVERIFY(sample(Qt::green).save(source()));
}

void TestKeptPicture::cleanup() {
    m_platform.reset();
    m_folder.reset();
}

void TestKeptPicture::readsBackWhatWasDecoded_data() {
    QTest::addColumn<bool>("photo");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("mode");
    QTest::newRow("a picture file, covering") << false << QSize(150, 150) << int(Qt::KeepAspectRatioByExpanding);
    QTest::newRow("a picture file, fitting") << false << QSize(150, 150) << int(Qt::KeepAspectRatio);
    QTest::newRow("the sign-in photo, covering its panel")
        << true << QSize(786, 876) << int(Qt::KeepAspectRatioByExpanding);
}

void TestKeptPicture::readsBackWhatWasDecoded() {
    QFETCH(bool, photo);
    QFETCH(QSize, target);
    QFETCH(int, mode);
    const QString path = photo ? QStringLiteral(":/assets/images/counter.jpg") : source();
    const auto aspect = Qt::AspectRatioMode(mode);
    const QImage decoded = KeptPicture::decode(path, target, aspect);
    QVERIFY(!decoded.isNull());
    QVERIFY(KeptPicture::read(path, target, aspect).isNull());
    QVERIFY(KeptPicture::readAhead(path, KeptPicture::keptFile(path)).image.isNull());
    KeptPicture::keep(path, target, aspect, decoded);
    QVERIFY(QFile::exists(KeptPicture::keptFile(path)));
    const QImage kept = KeptPicture::read(path, target, aspect);
    QCOMPARE(kept.format(), decoded.format());
    QCOMPARE(kept, decoded);
    // Read ahead, before the size is known: the same pixels, with what they were made for.
    const KeptPicture::Ahead ahead = KeptPicture::readAhead(path, KeptPicture::keptFile(path));
    QCOMPARE(ahead.target, target);
    QCOMPARE(ahead.mode, aspect);
    QCOMPARE(ahead.at(target, aspect), decoded);
    QVERIFY(ahead.at(target + QSize(1, 0), aspect).isNull());
}

void TestKeptPicture::aCopyThatCannotBeTrustedIsNone_data() {
    QTest::addColumn<Damage>("damage");
    QTest::newRow("emptied") << Damage::emptied;
    QTest::newRow("cut short") << Damage::cutShort;
    QTest::newRow("longer than its pixels") << Damage::grown;
    QTest::newRow("not a kept picture") << Damage::otherMagic;
    QTest::newRow("a header claiming a huge picture") << Damage::hugeWidth;
    QTest::newRow("made for another size") << Damage::otherSize;
    QTest::newRow("made for another mode") << Damage::otherMode;
    QTest::newRow("made from the picture before it changed") << Damage::otherBytes;
}

void TestKeptPicture::aCopyThatCannotBeTrustedIsNone() {
    QFETCH(Damage, damage);
    QSize target(160, 100);
    auto mode = Qt::KeepAspectRatio;
    KeptPicture::keep(source(), target, mode, KeptPicture::decode(source(), target, mode));
    QVERIFY(!KeptPicture::read(source(), target, mode).isNull());

    QFile kept(KeptPicture::keptFile(source()));
    QVERIFY(kept.open(QIODevice::ReadWrite));
    switch (damage) {
    case Damage::emptied:
        QVERIFY(kept.resize(0));
        break;
    case Damage::cutShort:
        QVERIFY(kept.resize(kept.size() - 100));
        break;
    case Damage::grown:
        QVERIFY(kept.seek(kept.size()));
        QCOMPARE(kept.write(QByteArray(64, '\0')), 64);
        break;
    case Damage::otherMagic:
        QCOMPARE(kept.write("GIF8"), 4);
        break;
    case Damage::hugeWidth: {
        // The picture's width, after the magic, the source's digest and the target's size and mode.
        QVERIFY(kept.seek(4 + 16 + 3 * 4));
        const char huge[4] = {'\x00', '\x00', '\x01', '\x00'};
        QCOMPARE(kept.write(huge, 4), 4);
        break;
    }
    case Damage::otherSize:
        target = QSize(161, 100);
        break;
    case Damage::otherMode:
        mode = Qt::KeepAspectRatioByExpanding;
        break;
    case Damage::otherBytes:
        QVERIFY(sample(Qt::magenta).save(source()));
        break;
    }
    kept.close();

    QVERIFY(KeptPicture::read(source(), target, mode).isNull());
    // Read ahead, a copy made for another size or mode comes back as what it is, and is still none
    // for the size wanted; any other damage gives nothing at all.
    const KeptPicture::Ahead ahead = KeptPicture::readAhead(source(), KeptPicture::keptFile(source()));
    QVERIFY(ahead.at(target, mode).isNull());
    QCOMPARE(ahead.image.isNull(), damage != Damage::otherSize && damage != Damage::otherMode);
    // The original still decodes, and keeping it again replaces the bad copy with a good one.
    const QImage decoded = KeptPicture::decode(source(), target, mode);
    QVERIFY(!decoded.isNull());
    KeptPicture::keep(source(), target, mode, decoded);
    QCOMPARE(KeptPicture::read(source(), target, mode), decoded);
}

void TestKeptPicture::withoutALocalFolderNothingIsKept() {
    Platform none;
    none.localAppDataFolder = [] { return QString(); };
    ScopedPlatform scoped(std::move(none));
    const QSize target(160, 100);
    const QImage decoded = KeptPicture::decode(source(), target, Qt::KeepAspectRatio);
    QVERIFY(!decoded.isNull());
    QVERIFY(KeptPicture::keptFile(source()).isEmpty());
    KeptPicture::keep(source(), target, Qt::KeepAspectRatio, decoded);
    QVERIFY(KeptPicture::read(source(), target, Qt::KeepAspectRatio).isNull());
    QVERIFY(KeptPicture::readAhead(source(), KeptPicture::keptFile(source())).image.isNull());
}

// The boot window and the sign-in show one logo at two sizes: neither copy pushes out the other.
void TestKeptPicture::eachUseKeepsItsOwnCopy() {
    const QString boot = QStringLiteral("boot");
    const QSize small(64, 40);
    const QSize large(160, 100);
    const QImage forBoot = KeptPicture::decode(source(), small, Qt::KeepAspectRatio);
    const QImage forSignIn = KeptPicture::decode(source(), large, Qt::KeepAspectRatio);
    KeptPicture::keep(source(), large, Qt::KeepAspectRatio, forSignIn);
    KeptPicture::keep(source(), small, Qt::KeepAspectRatio, forBoot, boot);
    QVERIFY(KeptPicture::keptFile(source(), boot) != KeptPicture::keptFile(source()));
    QCOMPARE(KeptPicture::read(source(), large, Qt::KeepAspectRatio), forSignIn);
    QCOMPARE(KeptPicture::read(source(), small, Qt::KeepAspectRatio, boot), forBoot);
    QVERIFY(KeptPicture::read(source(), small, Qt::KeepAspectRatio).isNull());
    QVERIFY(KeptPicture::read(source(), large, Qt::KeepAspectRatio, boot).isNull());
    QCOMPARE(KeptPicture::readAhead(source(), KeptPicture::keptFile(source())).image, forSignIn);
}

KELVANE_TEST_MAIN(TestKeptPicture)
#include "test_kept_picture.moc"
