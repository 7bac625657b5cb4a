// ctest-label: unit
// What the till learns of each printer's answers to the status request, over a preference store in
// memory: how the next ticket is confirmed, what a new run finds, and a stored list it cannot read.

#include "features/printing/model/printer_answers.h"

#include "platform/memory_preference_store.h"

#include "support/test_main.h"
#include <QTest>

#include <memory>

namespace {

const QString kIp = QStringLiteral("192.168.1.40");

} // namespace

class TestPrinterAnswers : public QObject {
    Q_OBJECT

private slots:
    // Heard: 'a' answered, 's' flushed without an answer, in that order.
    void howTheNextTicketIsConfirmed_data() {
        QTest::addColumn<QString>("heard");
        QTest::addColumn<Confirmation>("next");
        QTest::newRow("nothing yet") << "" << Confirmation::answerOrFlush;
        QTest::newRow("answered once") << "a" << Confirmation::answer;
        QTest::newRow("silent, then answered") << "ssa" << Confirmation::answer;
        QTest::newRow("answered, then silent: still held to it") << "asss" << Confirmation::answer;
        QTest::newRow("silent twice") << "ss" << Confirmation::answerOrFlush;
        QTest::newRow("silent through its first tickets") << "sss" << Confirmation::flushed;
        QTest::newRow("silent, then its test slip answered") << "sssa" << Confirmation::answer;
    }
    void howTheNextTicketIsConfirmed() {
        QFETCH(QString, heard);
        QFETCH(Confirmation, next);
        auto store = std::make_shared<MemoryPreferenceStore>();
        PrinterAnswers answers(store);
        for (const QChar c : heard)
            answers.heard(kIp, 9100, c == u'a');
        QCOMPARE(answers.confirmationFor(kIp, 9100), next);
        // Another port is another printer.
        QCOMPARE(answers.confirmationFor(kIp, 9101), Confirmation::answerOrFlush);
        // A new run knows it too.
        PrinterAnswers again(store);
        QCOMPARE(again.confirmationFor(kIp, 9100), next);
        QCOMPARE(store->textList(PrinterAnswers::kStoreKey).has_value(), !heard.isEmpty());
    }

    void aStoredListItCannotReadCountsForNothing() {
        auto store = std::make_shared<MemoryPreferenceStore>();
        QVERIFY(store->setTextList(
            PrinterAnswers::kStoreKey,
            {QStringLiteral("{not json"), QStringLiteral("[1,2]"), QStringLiteral("{\"answers\":true}"),
             QStringLiteral("{\"printer\":\"192.168.1.40:9100\",\"answers\":\"yes\"}")}));
        PrinterAnswers answers(store);
        QCOMPARE(answers.confirmationFor(kIp, 9100), Confirmation::answerOrFlush);
        answers.heard(kIp, 9100, true);
        PrinterAnswers again(store);
        QCOMPARE(again.confirmationFor(kIp, 9100), Confirmation::answer);
        QCOMPARE(store->textList(PrinterAnswers::kStoreKey)->size(), 1);
    }

    void theLatestPrintersAreKept() {
        auto store = std::make_shared<MemoryPreferenceStore>();
        PrinterAnswers answers(store);
        for (int port = 1; port <= PrinterAnswers::kLimit + 1; ++port)
            answers.heard(kIp, port, true);
        PrinterAnswers again(store);
        QCOMPARE(again.confirmationFor(kIp, 1), Confirmation::answerOrFlush);
        QCOMPARE(again.confirmationFor(kIp, 2), Confirmation::answer);
        QCOMPARE(again.confirmationFor(kIp, PrinterAnswers::kLimit + 1), Confirmation::answer);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrinterAnswers)
#include "test_printer_answers.moc"
