// ctest-label: unit
#include "core/api/network_failure.h"

#include "support/test_main.h"
#include <QTest>

// Checks how an HttpFailure is turned into advice on screen and into yes-or-no answers that
// callers act on. One table covers the wording together with the TLS and unreachable flags; the
// other covers whether a failed request may still have taken effect on the server. Rows build
// their failures by kind and text, or from a bare reply status through a helper, and the matching
// test runs once for each row. The metatype declaration lets a whole HttpFailure travel as a table
// column. The rows share no state, so their order does not matter.
Q_DECLARE_METATYPE(HttpFailure)

namespace {

const QString kSlow = QStringLiteral(
    "The server is taking too long to answer. The network here is slow or dropping - try again in a moment.");
const QString kTls = QStringLiteral("The secure connection failed. Check this machine's date and time are "
                                    "correct in Windows, then try again.");
const QString kLookup =
    QStringLiteral("Cannot find the server by name. Check this machine's DNS or internet connection.");
const QString kOther = QStringLiteral("Could not talk to the server. Try again, and if it keeps happening "
                                      "check this machine's internet connection.");

// The kind is left for HttpFailure to work out from the reply. Only the status is set here, so the
// expected wording can come from nothing but that number.
HttpFailure badStatus(int status) {
    HttpReply reply;
    reply.status = status;
    return HttpFailure(reply);
}

} // namespace

class TestNetworkFailure : public QObject {
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void whetherTheServerMayHaveDoneIt_data();
    void whetherTheServerMayHaveDoneIt();
};

void TestNetworkFailure::wording_data() {
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("unreachable");

    using K = HttpFailureKind;
    // Both texts default to empty, so a row spells out only what should sway the result. The first
    // text is the client's message, the second the underlying error text.
    const auto failure = [](K kind, const char* message = "", const char* errorText = "") {
        return HttpFailure(kind, QString::fromUtf8(message), QString::fromUtf8(errorText));
    };
    QTest::newRow("connect time-out") << failure(K::connectTimeout) << kSlow << false << true;
    QTest::newRow("send time-out") << failure(K::sendTimeout) << kSlow << false << true;
    QTest::newRow("receive time-out") << failure(K::receiveTimeout) << kSlow << false << true;
    // A failure whose kind is already tls does not count as unreachable, unlike the unknown
    // failures below that are merely recognised as TLS by their text.
    QTest::newRow("refused certificate")
        << failure(K::tls, "", "SSL handshake failed: The certificate is self-signed, and untrusted") << kTls
        << true << false;
    // An answer with 503 still counts as unreachable, although a reply did arrive.
    QTest::newRow("503 names its status")
        << badStatus(503) << "The server had a problem (error 503). Try again in a moment." << false << true;
    // With status 0 there is no number to name, so the bracketed part drops out of the sentence
    // and the failure no longer counts as unreachable.
    QTest::newRow("reply without a status")
        << badStatus(0) << "The server had a problem. Try again in a moment." << false << false;
    QTest::newRow("cancelled") << failure(K::cancelled) << "The request was cancelled. Try again." << false
                               << false;
    // The raw error text does not show up in the wording; the kind alone picks the sentence.
    QTest::newRow("connection refused")
        << failure(K::connection, "", "Connection refused")
        << "Cannot reach the server. Check this machine is online." << false << true;
    QTest::newRow("name lookup") << failure(K::nameLookup, "", "Host api.example not found") << kLookup
                                 << false << true;
    // From here on the kind says nothing, so the text decides. This one must end in the same
    // advice as a proper nameLookup.
    QTest::newRow("unknown: failed host lookup")
        << failure(K::unknown, "", "Failed host lookup: 'api.example'") << kLookup << false << true;
    QTest::newRow("unknown: no address")
        << failure(K::unknown, "", "No address associated with hostname") << kLookup << false << true;
    // Recognising TLS in the text changes the wording and the tls flag, but the failure stays
    // unreachable because its kind is still unknown.
    QTest::newRow("unknown: handshake")
        << failure(K::unknown, "", "HandshakeException: Connection terminated") << kTls << true << true;
    // The text matches both TLS and host lookup. TLS has to be tested first, or the user would be
    // sent to check DNS instead of the clock.
    QTest::newRow("unknown: tls before lookup")
        << failure(K::unknown, "", "TLS alert during host lookup") << kTls << true << true;
    // With an empty error text, the client's message is searched instead.
    QTest::newRow("unknown: ssl in the client's message only")
        << failure(K::unknown, "GET /x: SSL record overflow") << kTls << true << true;
    // The word certificate stands only in the message. Since an error text is present, it must not
    // turn the result into a TLS failure.
    QTest::newRow("unknown: error text wins over message")
        << failure(K::unknown, "GET /x: certificate", "Connection closed") << kOther << false << true;
    QTest::newRow("unknown without any text") << failure(K::unknown) << kOther << false << true;
}

// Puts the same failure through three functions, so a change to one that leaves the others behind
// shows up in the row.
void TestNetworkFailure::wording() {
    QFETCH(HttpFailure, failure);
    QFETCH(QString, text);
    QFETCH(bool, tls);
    QFETCH(bool, unreachable);

    QCOMPARE(describeNetworkFailure(failure), text);
    QCOMPARE(looksLikeTls(failure), tls);
    QCOMPARE(isUnreachableFailure(failure), unreachable);
}

void TestNetworkFailure::whetherTheServerMayHaveDoneIt_data() {
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<bool>("maybe");

    using K = HttpFailureKind;
    // Models a reply whose status arrived but whose body could not be used: the kind tells what
    // went wrong, the status what the server had already decided.
    const auto answered = [](K kind, int status) {
        HttpFailure failure(kind, QStringLiteral("POST /x"));
        failure.setAnsweredStatus(status);
        return failure;
    };
    // Without a connection the request cannot have reached the server, so repeating it cannot do
    // the work twice.
    QTest::newRow("connection refused") << HttpFailure(K::connection, QString()) << false;
    QTest::newRow("connect time-out") << HttpFailure(K::connectTimeout, QString()) << false;
    // Here the request may have been sent in full and only the answer lost, so the result has to
    // be a cautious yes.
    QTest::newRow("receive time-out") << HttpFailure(K::receiveTimeout, QString()) << true;
    QTest::newRow("closed while waiting") << HttpFailure(K::unknown, QString()) << true;
    QTest::newRow("503") << badStatus(503) << true;
    QTest::newRow("201, body over the bound") << answered(K::tooLarge, 201) << true;
    QTest::newRow("201, body cut short") << answered(K::unknown, 201) << true;
    // A 4xx status settles the matter even if the body is lost: the server turned the request
    // down. A 2xx or 5xx status leaves a yes, as in the 201 and 502 rows.
    QTest::newRow("409, body over the bound") << answered(K::tooLarge, 409) << false;
    QTest::newRow("400, body cut short") << answered(K::unknown, 400) << false;
    QTest::newRow("502, body cut short") << answered(K::unknown, 502) << true;
}

void TestNetworkFailure::whetherTheServerMayHaveDoneIt() {
    QFETCH(HttpFailure, failure);
    QFETCH(bool, maybe);
    QCOMPARE(mayHaveBeenCarriedOut(failure), maybe);
}

KELVANE_TEST_GUILESS_MAIN(TestNetworkFailure)
#include "test_network_failure.moc"
