// ctest-label: unit
#include "core/api/http_reply.h"
#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <stdexcept>
#include "support/test_main.h"

// Checks how a failure of any shape becomes a ServerRefusal with a kind, a title, a detail and a
// status. The first table feeds in replies: the status picks kind and title, while a usable
// message in the body replaces the default detail. The second table throws different things and
// passes the caught exception on, covering ready refusals, replies, client failures, socket
// failures and values that are no exception at all. The last test fixes the text forms. The
// metatype declarations let kinds and throwing functions be used as table columns.
Q_DECLARE_METATYPE(RefusalKind)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Fills in both the raw bytes and the decoded body, as the body is what the message rows depend
// on. Method and path are fixed because no expected text mentions them.
HttpReply replyOf(int status, const QByteArray& bytes) {
    HttpReply reply;
    reply.status = status;
    reply.method = QStringLiteral("GET");
    reply.path = QStringLiteral("/pos-core/initial-data");
    reply.bytes = bytes;
    reply.body = decodeJsonBody(bytes);
    return reply;
}

} // namespace

class TestServerRefusal : public QObject {
    Q_OBJECT

private slots:
    void fromResponse_data();
    void fromResponse();
    void fromCaughtError_data();
    void fromCaughtError();
    void textForms();
};

void TestServerRefusal::fromResponse_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RefusalKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");

    // The default detail for a refused request, used by the rows whose body offers no message to
    // show.
    const QString tryAgain = QStringLiteral("Try again, and tell the owner if it keeps happening.");
    // A single text is trimmed at both ends before it is shown.
    QTest::newRow("401 with a message, trimmed")
        << 401 << QByteArray(R"({"message":"  Token expired  "})") << RefusalKind::signedOut << "Signed out."
        << "Token expired";
    // Without a message the detail falls back to a sentence that belongs to the kind.
    QTest::newRow("401 with an empty body") << 401 << QByteArray() << RefusalKind::signedOut << "Signed out."
                                            << "This session has ended. Sign in again.";
    // Several messages are joined with line breaks, in the order the server sent them.
    QTest::newRow("422 with a list of two texts")
        << 422 << QByteArray(R"({"message":["name must not be empty","price must be positive"]})")
        << RefusalKind::refused << "The server said no."
        << "name must not be empty\nprice must be positive";
    // Unlike a single text, list elements keep their spaces, and a number becomes its digits: " a
    // " and 7 give " a ", a line break, then "7".
    QTest::newRow("list elements are kept as they are")
        << 400 << QByteArray(R"({"message":[" a ", 7]})") << RefusalKind::refused << "The server said no."
        << " a \n7";
    // Joining nothing would give an empty detail, so an empty list has to count as no message.
    QTest::newRow("an empty list leaves the default detail")
        << 400 << QByteArray(R"({"message":[]})") << RefusalKind::refused << "The server said no."
        << tryAgain;
    // Trimming leaves nothing of this message, so it is treated as missing and does not blank out
    // the detail.
    QTest::newRow("500 with a blank message") << 500 << QByteArray(R"({"message":"   "})")
                                              << RefusalKind::serverError << "The server had a problem."
                                              << "Nothing was lost. Try again in a moment.";
    // The server's own words replace the detail, but the title stays the fixed one for the kind.
    QTest::newRow("503 with its own message") << 503 << QByteArray(R"({"message":"Down for maintenance"})")
                                              << RefusalKind::serverError << "The server had a problem."
                                              << "Down for maintenance";
    // The body is not JSON, so its text is not shown; the status alone still gives kind, title and
    // detail.
    QTest::newRow("plain-text body is classified by its status")
        << 429 << QByteArray("Too Many Requests") << RefusalKind::tooFast << "Too many attempts."
        << "Wait a moment, then try again.";
    QTest::newRow("403 without a message")
        << 403 << QByteArray(R"({"statusCode":403})") << RefusalKind::notAllowed << "Not allowed."
        << "This account may not do that.";
    // Other fields that look like an explanation must not leak into the detail.
    QTest::newRow("only message is read, not code or error")
        << 404 << QByteArray(R"({"code":"E_NOPE","error":"Not Found"})") << RefusalKind::refused
        << "The server said no." << tryAgain;
    // A JSON null counts as no message and must not appear as the word null.
    QTest::newRow("null message") << 409 << QByteArray(R"({"message":null})") << RefusalKind::refused
                                  << "The server said no." << tryAgain;
    QTest::newRow("number message in its text form")
        << 400 << QByteArray(R"({"message":42})") << RefusalKind::refused << "The server said no."
        << "42";
    // An object is shown as compact JSON, so that whatever the server said is not lost.
    QTest::newRow("object message in its text form") << 400 << QByteArray(R"({"message":{"field":"pin"}})")
                                                     << RefusalKind::refused << "The server said no."
                                                     << R"({"field":"pin"})";
    // The list holds the text "message", but there is no field of that name to read, so the
    // default applies.
    QTest::newRow("a list body is not an object")
        << 401 << QByteArray(R"(["message"])") << RefusalKind::signedOut << "Signed out."
        << "This session has ended. Sign in again.";
    // A success status has no kind of its own here and falls through to the general refusal, as
    // does status 0 in the next row.
    QTest::newRow("2xx when asked") << 200 << QByteArray(R"({"data":{}})") << RefusalKind::refused
                                    << "The server said no." << tryAgain;
    QTest::newRow("no status at all")
        << 0 << QByteArray() << RefusalKind::refused << "The server said no." << tryAgain;
}

void TestServerRefusal::fromResponse() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(RefusalKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, detail);

    const ServerRefusal refusal = ServerRefusal::fromResponse(replyOf(status, body));
    QCOMPARE(refusal.kind(), kind);
    QCOMPARE(refusal.title(), title);
    QCOMPARE(refusal.detail(), detail);
    // The status is carried along unchanged, even when it is 0.
    QCOMPARE(refusal.status(), status);
}

void TestServerRefusal::fromCaughtError_data() {
    // Each row stores a function that throws, so the exception keeps its real type until the test
    // catches it.
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<RefusalKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("status");

    const QString offline = QStringLiteral("Cannot reach the server.");
    // The odd title and detail match no default, so they prove that a ready refusal is passed
    // through and not worded again.
    QTest::newRow("a refusal stays as it is") << std::function<void()>([] {
        throw ServerRefusal(RefusalKind::tooFast, QStringLiteral("T."), QStringLiteral("D."), 429);
    }) << RefusalKind::tooFast << "T."
                                              << "D." << 429;
    // The reply itself is thrown, without a failure around it, and is worded just as fromResponse
    // would.
    QTest::newRow("a reply is worded by its status")
        << std::function<void()>([] { throw replyOf(403, QByteArray()); }) << RefusalKind::notAllowed
        << "Not allowed."
        << "This account may not do that." << 403;
    // The failure holds a reply, so the server's message and status win over the general network
    // wording.
    QTest::newRow("a 5xx failure carries its reply")
        << std::function<void()>([] { throw HttpFailure(replyOf(502, R"({"message":"Bad gateway"})")); })
        << RefusalKind::serverError << "The server had a problem."
        << "Bad gateway" << 502;
    // The detail is the friendly sentence for this kind, not the raw error text. Status 0 says
    // that no reply came.
    QTest::newRow("refused connection") << std::function<void()>([] {
        throw HttpFailure(HttpFailureKind::connection, QStringLiteral("GET /x: Connection refused"),
                          QStringLiteral("Connection refused"));
    }) << RefusalKind::offline << offline
                                        << "Cannot reach the server. Check this machine is online." << 0;
    QTest::newRow("receive time-out")
        << std::function<void()>(
               [] { throw HttpFailure(HttpFailureKind::receiveTimeout, QStringLiteral("x")); })
        << RefusalKind::offline << offline
        << "The server is taking too long to answer. The network here is slow or dropping - try again in a "
           "moment."
        << 0;
    // A socket failure has a title of its own, different from that of a client failure, and its
    // technical text stays hidden.
    QTest::newRow("a socket failure outside the client")
        << std::function<void()>([] { throw SocketFailure("ack timed out"); }) << RefusalKind::offline
        << "No internet connection."
        << "Check the network cable or the Wi-Fi, then try again." << 0;
    // The text of an unexpected exception is kept from the user, who gets general advice instead.
    QTest::newRow("any other exception") << std::function<void()>([] { throw std::runtime_error("boom"); })
                                         << RefusalKind::refused << "That did not work."
                                         << "Try again, and tell the owner if it keeps happening." << 0;
    // An int has no message to ask for, so the conversion must also cope with types outside
    // std::exception.
    QTest::newRow("not even an exception")
        << std::function<void()>([] { throw 42; }) << RefusalKind::refused << "That did not work."
        << "Try again, and tell the owner if it keeps happening." << 0;
}

void TestServerRefusal::fromCaughtError() {
    QFETCH(std::function<void()>, raise);
    QFETCH(RefusalKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(int, status);

    // The pointer keeps the exception alive after the catch block ends, so the conversion can run
    // outside the handler.
    std::exception_ptr caught;
    try {
        // Each row's function throws; one that returned normally would leave the pointer null.
        raise();
    } catch (...) {
        caught = std::current_exception();
    }
    const ServerRefusal refusal = ServerRefusal::from(caught);
    QCOMPARE(refusal.kind(), kind);
    QCOMPARE(refusal.title(), title);
    QCOMPARE(refusal.detail(), detail);
    QCOMPARE(refusal.status(), status);
}

// The full text is the title, a space and the detail. The what() text has to be the same in UTF-8,
// so logs and screens agree.
void TestServerRefusal::textForms() {
    const ServerRefusal refusal = ServerRefusal::fromResponse(replyOf(403, QByteArray()));
    QCOMPARE(refusal.toString(), QStringLiteral("Not allowed. This account may not do that."));
    QCOMPARE(QString::fromUtf8(refusal.what()), refusal.toString());
    // The text form of a kind carries the type name in front, which a change to the enum could
    // easily upset.
    QCOMPARE(refusalKindText(RefusalKind::signedOut), QStringLiteral("RefusalKind.signedOut"));
    QCOMPARE(refusalKindText(RefusalKind::serverError), QStringLiteral("RefusalKind.serverError"));
}

KELVANE_TEST_GUILESS_MAIN(TestServerRefusal)
#include "test_server_refusal.moc"
