// ctest-label: unit
#include "core/api/api_constants.h"

#include <QTest>

#include "support/test_main.h"
#include <functional>

using PathBuilder = std::function<QString(const QString&)>;
// Test columns and QFETCH store their values through Qt's meta-type system, so the function type
// is declared to it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PathBuilder)

class TestApiConstants : public QObject {
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
};

// Each row holds a path function, an id and the exact path expected. The first rows use plain ids
// to fix the position of the id in the path; the others use ids with characters that mean
// something in a URL.
void TestApiConstants::paths_data() {
    using Builder = PathBuilder;
    QTest::addColumn<Builder>("builder");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("path");

    QTest::newRow("table session") << Builder(ApiConstants::tableSession) << "t-5"
                                   << "/pos-tables/session/t-5";
    QTest::newRow("printers") << Builder(ApiConstants::printers) << "rst-1"
                              << "/admin/restaurant-settings/printers/rst-1";
    QTest::newRow("print areas") << Builder(ApiConstants::printAreas) << "rst-1"
                                 << "/admin/restaurant-settings/print-areas/rst-1";
    QTest::newRow("item status") << Builder(ApiConstants::updateItemStatus) << "it-9"
                                 << "/pos-orders/item/it-9/status";
    QTest::newRow("partial item status") << Builder(ApiConstants::partialItemStatus) << "it-9"
                                         << "/pos-orders/item/it-9/partial-status";
    QTest::newRow("order status") << Builder(ApiConstants::orderStatus) << "ord-3"
                                  << "/pos-orders/ord-3/status";
    QTest::newRow("order items status") << Builder(ApiConstants::orderItemsStatus) << "ord-3"
                                        << "/pos-orders/ord-3/items/status";
    QTest::newRow("session items status") << Builder(ApiConstants::sessionItemsStatus) << "ses-1"
                                          << "/pos-orders/session/ses-1/items/status";
    QTest::newRow("item complimentary") << Builder(ApiConstants::itemComplimentary) << "it-9"
                                        << "/pos-orders/item/it-9/complimentary";
    // A raw slash would split the id into two segments, so it becomes %2F, and the space becomes
    // %20.
    QTest::newRow("an order id stays one segment") << Builder(ApiConstants::orderItemsStatus) << "a/b c"
                                                   << "/pos-orders/a%2Fb%20c/items/status";
    // Only the slash is encoded here. The two dots are part of the longer segment "..%2Fx" and so
    // do not mean the parent folder.
    QTest::newRow("a session id stays one segment") << Builder(ApiConstants::sessionItemsStatus) << "../x"
                                                    << "/pos-orders/session/..%2Fx/items/status";
    // Left raw, the question mark would start a query and the hash a fragment, and
    // "/complimentary" would no longer be part of the path.
    QTest::newRow("an item id stays one segment") << Builder(ApiConstants::itemComplimentary) << "?q#"
                                                  << "/pos-orders/item/%3Fq%23/complimentary";
    QTest::newRow("an item status id stays one segment") << Builder(ApiConstants::updateItemStatus) << "i/1"
                                                         << "/pos-orders/item/i%2F1/status";
    // An id of exactly two dots would be read as a step up to the parent, so here the dots
    // themselves are encoded as %2E%2E.
    QTest::newRow("a partial status id stays one segment") << Builder(ApiConstants::partialItemStatus) << ".."
                                                           << "/pos-orders/item/%2E%2E/partial-status";
    QTest::newRow("approve review") << Builder(ApiConstants::approvePendingReview) << "rv-1"
                                    << "/pos-qr/pending-reviews/rv-1/approve";
    QTest::newRow("reject review") << Builder(ApiConstants::rejectPendingReview) << "rv-1"
                                   << "/pos-qr/pending-reviews/rv-1/reject";
    QTest::newRow("resolve waiter call") << Builder(ApiConstants::resolveWaiterCall) << "wc-2"
                                         << "/pos-qr/waiter-calls/wc-2/resolve";
    // Several cases in one id: the slash, question mark, equals sign and hash are all encoded,
    // while the leading dots stay because more text follows them in the segment.
    QTest::newRow("an id stays one segment") << Builder(ApiConstants::orderStatus) << "../admin?x=1#y"
                                             << "/pos-orders/..%2Fadmin%3Fx%3D1%23y/status";
    // A lone dot means the current folder in a URL path, and resolving it would drop the id from
    // the path.
    QTest::newRow("a dot stays an id") << Builder(ApiConstants::tableSession) << "."
                                       << "/pos-tables/session/%2E";
    QTest::newRow("two dots stay an id") << Builder(ApiConstants::tableSession) << ".."
                                         << "/pos-tables/session/%2E%2E";
    // Three dots have no special meaning, so the encoding of dots applies to "." and ".." and not
    // to every id made of dots.
    QTest::newRow("three dots need nothing") << Builder(ApiConstants::tableSession) << "..."
                                             << "/pos-tables/session/...";
    // Non-ASCII text is encoded byte by byte from its UTF-8 form: the é is the two bytes C3 and
    // A9. The 7 after %20 is the table number, not part of the escape.
    QTest::newRow("spaces and non-ASCII are encoded") << Builder(ApiConstants::tableSession) << "Table 7é"
                                                      << "/pos-tables/session/Table%207%C3%A9";
}

void TestApiConstants::paths() {
    QFETCH(PathBuilder, builder);
    QFETCH(QString, id);
    QFETCH(QString, path);

    // An exact comparison, so the hex digits of the escapes must be upper case too.
    QCOMPARE(builder(id), path);
}

KELVANE_TEST_GUILESS_MAIN(TestApiConstants)
#include "test_api_constants.moc"
