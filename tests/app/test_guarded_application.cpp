// ctest-label: widget
// Handlers that throw while an event is delivered: logged under "error", the process goes on, and a
// guarded screen part shows "Something went wrong here." in its place.
#include "app/guarded_application.h"
#include "core/file_log/file_log.h"
#include "core/window/guarded_part.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>
#include "support/test_main.h"

namespace {

class Throwing : public QWidget {
public:
    bool failPaint = false;
    bool failPress = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (failPaint)
            throw std::runtime_error("tile paint broke");
    }
    void mousePressEvent(QMouseEvent*) override {
        if (failPress)
            throw std::runtime_error("press handler broke");
    }
};

} // namespace

class TestGuardedApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void failedBuild();
    void failedHandler_data();
    void failedHandler();

private:
    QString log() const;
    QTemporaryDir m_logDir;
};

void TestGuardedApplication::initTestCase() {
    FileLog::setFolderResolver([this] { return m_logDir.path(); });
}

QString TestGuardedApplication::log() const {
    FileLog::flush();
    const std::optional<QString> path = FileLog::path();
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TestGuardedApplication::failedBuild() {
    GuardedPart part([]() -> QWidget* { throw std::runtime_error("bill panel broke"); });
    QVERIFY(part.failed());
    QVERIFY(!part.part());
    auto* notice = part.findChild<QLabel*>("failedPart");
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Something went wrong here."));
    QCOMPARE(notice->font().pixelSize(), 13);
    QCOMPARE(notice->contentsMargins(), QMargins(12, 12, 12, 12));
    QTRY_VERIFY(log().contains(QStringLiteral("bill panel broke")));

    GuardedPart fine([] { return new QLabel(QStringLiteral("Bill")); });
    QVERIFY(!fine.failed());
    QVERIFY(!fine.findChild<QLabel*>("failedPart"));
}

void TestGuardedApplication::failedHandler_data() {
    QTest::addColumn<bool>("paint");
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<QString>("message");
    QTest::newRow("paint, in a part") << true << true << "tile paint broke";
    QTest::newRow("press, in a part") << false << true << "press handler broke";
    QTest::newRow("press, outside any part") << false << false << "press handler broke";
}

void TestGuardedApplication::failedHandler() {
    QFETCH(bool, paint);
    QFETCH(bool, guarded);
    QFETCH(QString, message);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QPointer<Throwing> throwing = new Throwing;
    throwing->setMinimumSize(100, 60);
    GuardedPart* part = nullptr;
    if (guarded) {
        part = new GuardedPart([&] { return throwing.data(); });
        layout->addWidget(part);
    } else {
        layout->addWidget(throwing);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    if (paint) {
        throwing->failPaint = true;
        window.grab(); // paints everything now, through the application
    } else {
        throwing->failPress = true;
        QTest::mouseClick(throwing, Qt::LeftButton);
    }
    QTRY_VERIFY(log().contains(message));
    if (guarded) {
        QTRY_VERIFY(part->findChild<QLabel*>("failedPart"));
        QTRY_VERIFY(!throwing);
    } else {
        QVERIFY(throwing);
        throwing->failPress = false;
    }
    // The application goes on handling events.
    QCoreApplication::processEvents();
    QVERIFY(window.isVisible());
}

KELVANE_TEST_WITH_APP(TestGuardedApplication, GuardedApplication)

#include "test_guarded_application.moc"
