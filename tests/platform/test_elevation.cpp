// ctest-label: unit
// The elevated start of an installer: which arguments may become the elevation call's parameter text,
// and that nothing is elevated outside Windows.
#include "platform/elevation.h"

#include <QSysInfo>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "support/test_main.h"

// Tests the elevated start of a program from two ends without raising a prompt. A table drives
// elevatedParameters, which either joins the arguments with blanks into one text or gives none,
// and a last test asks systemRunElevated for a real start and expects a refusal in the result. Qt
// Test calls parameters_data first and then runs parameters once for each row it added. The tests
// share no state, so their order does not matter.
class TestElevation : public QObject {
    Q_OBJECT

private slots:
    void parameters_data();
    void parameters();
    void nothingIsElevatedHere();
};

void TestElevation::parameters_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text"); // "-" for none
    QTest::newRow("the installer's switches")
        << QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/NOCLOSEAPPLICATIONS", "/launch=0"}
        << "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /NOCLOSEAPPLICATIONS /launch=0";
    QTest::newRow("nothing") << QStringList{} << "";
    QTest::newRow("a blank") << QStringList{"/DIR=C:\\Program Files"} << "-";
    QTest::newRow("a double quote") << QStringList{"/x\" & calc"} << "-";
    QTest::newRow("a single quote") << QStringList{"'; Start-Process calc'"} << "-";
    QTest::newRow("a line break") << QStringList{"/a\n/b"} << "-";
    QTest::newRow("an empty one") << QStringList{"/a", ""} << "-";
}

void TestElevation::parameters() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    // No text is an empty optional, and value_or turns it into "-" so that one column can hold
    // both outcomes. An empty list must therefore give a text that is present but empty, which
    // differs from "-".
    const std::optional<QString> made = elevatedParameters(arguments);
    QCOMPARE(made.value_or(QStringLiteral("-")), text);
}

void TestElevation::nothingIsElevatedHere() {
    if (QSysInfo::productType() == QLatin1String("windows"))
        QSKIP("Windows shows its permission prompt instead");
    const ProcessResult result =
        QCoro::waitFor(systemRunElevated(QStringLiteral("/bin/true"), {}, std::chrono::seconds(1)));
    QVERIFY(!result.started);
    QCOMPARE(result.errorText, QStringLiteral("starting a program elevated needs Windows"));
}

KELVANE_TEST_GUILESS_MAIN(TestElevation)
#include "test_elevation.moc"
