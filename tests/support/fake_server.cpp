/*
 * Runs a Node.js server as a child process and steers it with small JSON requests over a loopback
 * control port. start() launches node and spins a local event loop until one line of JSON on
 * stdout names the ports and the CA file; the host, URL and TLS helpers are built from those
 * values and mean something only afterwards. The calls that change or query the server go through
 * control(), which blocks until the answer is in. That works between a successful start() and
 * stop(), because the network manager it needs exists only then. errorString() keeps the last
 * failure until the next start() gets under way; a later success does not clear it.
 */
#include "support/fake_server.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kControlTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;

// The macro has to expand to a plain string literal at compile time, since QStringLiteral accepts
// nothing else.
QString serverDir() {
    return QStringLiteral(KELVANE_FAKE_SERVER_DIR);
}

QString hostPort(quint16 port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A null QString becomes JSON null while an empty one stays "", so {"Date", QString()} is sent as
// {"Date": null}, the mark for leaving that header out of the reply.
QJsonObject headersObject(const QMap<QString, QString>& headers) {
    QJsonObject out;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        out.insert(it.key(), it.value().isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(it.value()));
    }
    return out;
}

// Going through QVariant turns numbers and booleans into text too, so 5 arrives as "5" and true as
// "true"; QJsonValue::toString() alone would give an empty string for both.
QMap<QString, QString> stringMap(const QJsonObject& object) {
    QMap<QString, QString> out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        out.insert(it.key(), it.value().toVariant().toString());
    }
    return out;
}

} // namespace

FakeServer::FakeServer(QObject* parent) : QObject(parent) {
    // Stays connected for the life of the object, so serverLog() goes on growing after start() has
    // returned.
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_process.readAllStandardError(); });
}

FakeServer::~FakeServer() {
    // Members are destroyed in reverse order, the temporary state folder before the process.
    // Stopping here first means the folder is not removed under a server that is still running.
    stop();
}

// The result is false in every case, so a caller can record the message and leave with a single
// "return fail(...)".
bool FakeServer::fail(const QString& message) {
    m_error = message;
    qWarning("FakeServer: %s", qPrintable(message));
    return false;
}

bool FakeServer::isRunning() const {
    // The process counts as running before it has announced its ports; the second test keeps this
    // false until the start line has been read.
    return m_process.state() == QProcess::Running && m_controlPort != 0;
}

bool FakeServer::start(const Options& options) {
    if (m_process.state() != QProcess::NotRunning) {
        return fail(QStringLiteral("the fake server is already running"));
    }
    const QString dir = serverDir();
    if (!QFileInfo::exists(dir + QStringLiteral("/server.js"))) {
        return fail(QStringLiteral("no server.js in %1").arg(dir));
    }
    // Checked up front so that a missing install gives a message that says what to run, in place
    // of a module error from node.
    if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/socket.io"))) {
        return fail(QStringLiteral("the fake server's npm packages are missing: run scripts/deps "
                                   "(or npm ci in %1)")
                        .arg(dir));
    }

    if (options.stateDir.isEmpty()) {
        // Assigning a new folder deletes the one from an earlier run, with the printer files in
        // it. Read those before starting again.
        m_ownStateDir = std::make_unique<QTemporaryDir>();
        if (!m_ownStateDir->isValid()) {
            return fail(
                QStringLiteral("could not make a temporary folder: %1").arg(m_ownStateDir->errorString()));
        }
        m_stateDir = m_ownStateDir->path();
    } else {
        // The child runs with the server's folder as its working directory, so a relative path
        // would mean a different place there than it does in this process.
        m_stateDir = QDir(options.stateDir).absolutePath();
    }

    QStringList arguments{dir + QStringLiteral("/server.js"), QStringLiteral("--state-dir"), m_stateDir};
    if (options.printers) {
        arguments << QStringLiteral("--printers");
    }
    // The moment is passed in UTC with milliseconds: 12:00 at +02:00 becomes "...T10:00:00.000Z",
    // whatever the local time zone.
    if (options.fixedClock.isValid()) {
        arguments << QStringLiteral("--fixed-clock")
                  << options.fixedClock.toUTC().toString(Qt::ISODateWithMs);
    }
    m_stdout.clear();
    m_stderr.clear();
    m_error.clear();

    QByteArray startLine;
    QString failure;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The handlers below capture locals by reference. With the loop as their context object they
    // are disconnected when it is destroyed, so none of them can run after start() has returned.
    connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
        m_stdout += m_process.readAllStandardOutput();
        // A read may bring only part of the line, so the pieces are gathered in m_stdout until a
        // newline shows up; what follows the newline stays there.
        const qsizetype end = m_stdout.indexOf('\n');
        if (end >= 0) {
            startLine = m_stdout.left(end);
            m_stdout.remove(0, end + 1);
            loop.quit();
        }
    });
    connect(&m_process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // A process that never started emits no finished(), so this case has to end the wait
        // itself. A crash does emit finished() and is dealt with in the next handler.
        if (error == QProcess::FailedToStart) {
            failure = QStringLiteral("node could not be started (is Node.js installed and on PATH?): %1")
                          .arg(m_process.errorString());
            loop.quit();
        }
    });
    connect(&m_process, &QProcess::finished, &loop, [&] {
        // Picks up what is still in the pipe, so that the last words of the dying server get into
        // the message.
        m_stderr += m_process.readAllStandardError();
        failure = QStringLiteral("the fake server stopped before it was ready: %1")
                      .arg(QString::fromUtf8(m_stderr).trimmed());
        loop.quit();
    });
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        failure = QStringLiteral("the fake server did not start within %1 s").arg(kStartTimeoutMs / 1000);
        loop.quit();
    });

    m_process.setWorkingDirectory(dir);
    m_process.setProgram(QStringLiteral("node"));
    m_process.setArguments(arguments);
    deadline.start(kStartTimeoutMs);
    m_process.start();
    loop.exec();

    // readStartLine() does more than check: it stores the ports and the CA path. It runs only when
    // the wait ended without a failure.
    if (failure.isEmpty() && !readStartLine(startLine)) {
        failure = QStringLiteral("the fake server's first line is not what it should be: %1")
                      .arg(QString::fromUtf8(startLine));
    }
    if (!failure.isEmpty()) {
        stop();
        return fail(failure);
    }

    // Created last, because control() takes the presence of this object as the sign that the
    // server can be called.
    m_control = new QNetworkAccessManager(this);
    // Keeps a proxy set for the application or the system from getting between the test and the
    // loopback port.
    m_control->setProxy(QNetworkProxy::NoProxy);
    return true;
}

// Stores values as it goes, even when it ends up returning false; start() then calls stop(), which
// zeroes the ports again. A line that is not a JSON object parses to an empty one, so its ports
// come out as 0 and the final check rejects it. The printer list may be empty.
bool FakeServer::readStartLine(const QByteArray& line) {
    const QJsonObject start = QJsonDocument::fromJson(line).object();
    const auto port = [&](const char* key) { return quint16(start.value(QLatin1String(key)).toInt()); };
    m_httpsPort = port("https");
    m_httpPort = port("http");
    m_controlPort = port("control");
    m_caFile = start.value(QLatin1String("ca")).toString();
    m_printerPorts.clear();
    for (const QJsonValue& p : start.value(QLatin1String("printers")).toArray()) {
        m_printerPorts << quint16(p.toInt());
    }
    return m_httpsPort != 0 && m_httpPort != 0 && m_controlPort != 0 && QFileInfo::exists(m_caFile);
}

// Can be called at any time, also when nothing runs or when start() failed halfway. It blocks for
// up to two waits of 5 s, one after closing stdin and one after the kill. The log, the last error
// and the state folder are kept, so the output of a stopped server can still be read.
void FakeServer::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        // The server leaves when its stdin closes; a kill is the fallback.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kStopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kStopTimeoutMs);
        }
    }
    // From here on control() fails at once with "not running" and does not try a dead port.
    delete m_control;
    m_control = nullptr;
    m_httpsPort = m_httpPort = m_controlPort = 0;
    m_printerPorts.clear();
}

QString FakeServer::apiHost() const {
    return hostPort(m_httpsPort);
}

QString FakeServer::clockHost() const {
    return hostPort(m_httpPort);
}

QUrl FakeServer::apiUrl(const QString& path) const {
    return QUrl(QStringLiteral("https://%1/api/v1%2").arg(apiHost(), path));
}

QUrl FakeServer::socketUrl() const {
    return QUrl(QStringLiteral("wss://%1/socket.io/?EIO=4&transport=websocket").arg(apiHost()));
}

QString FakeServer::printerFile(int index) const {
    // Callers count printers from 0 and the file names from 1, so index 0 is "printer-1.bin".
    return QStringLiteral("%1/printer-%2.bin").arg(m_stateDir).arg(index + 1);
}

// Reads the file directly, without a control call, so it also works after stop(). A missing file
// and an empty one both give an empty array.
QByteArray FakeServer::printerBytes(int index) const {
    QFile file(printerFile(index));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSslConfiguration FakeServer::sslConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Added to the default authorities rather than replacing them, so certificates that were
    // accepted before still are.
    config.setCaCertificates(config.caCertificates() + QSslCertificate::fromPath(m_caFile));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

void FakeServer::applyToEnvironment() const {
    qputenv("KELVANE_API_HOST", apiHost().toUtf8());
    qputenv("KELVANE_CA_FILE", QFile::encodeName(m_caFile));
    qputenv("KELVANE_CLOCK_HOST", clockHost().toUtf8());
}

// Sends one request and waits for its answer in a nested event loop. Other events of this thread
// are handled meanwhile, so slots of the code under test can run inside this call. Success needs
// both status 200 and a body that parses as JSON; otherwise the result is a null value, ok is
// false and errorString() says why.
QJsonValue FakeServer::control(const QByteArray& verb, const QString& path, const QJsonObject& body,
                               bool* ok) {
    if (ok) {
        *ok = false;
    }
    if (!m_control) {
        fail(QStringLiteral("the fake server is not running"));
        return {};
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(hostPort(m_controlPort), path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The loop below has no timer of its own; this timeout is what ends it when the server stops
    // answering.
    request.setTransferTimeout(kControlTimeoutMs);
    const QByteArray payload =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_control->sendCustomRequest(request, verb, payload);
    // If the reply had already finished, its signal would be past and the loop would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // With no HTTP response at all, as on a refused connection or a timeout, the attribute is
    // missing and this is 0, so transport failures take the same branch as error statuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray text = reply->readAll();
    const QString transportError =
        reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    reply->deleteLater();

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Tested before the parse error, so that a failed call is reported by its status and reason
    // even when its body is no JSON.
    if (status != 200) {
        const QString why =
            document.isObject() ? document.object().value(QLatin1String("error")).toString() : transportError;
        fail(QStringLiteral("control %1 %2 failed (%3): %4")
                 .arg(QString::fromLatin1(verb), path, QString::number(status), why));
        return {};
    }
    if (parseError.error != QJsonParseError::NoError) {
        fail(QStringLiteral("control %1 %2 gave unreadable JSON").arg(QString::fromLatin1(verb), path));
        return {};
    }
    if (ok) {
        *ok = true;
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

bool FakeServer::controlOk(const QByteArray& verb, const QString& path, const QJsonObject& body) {
    bool ok = false;
    control(verb, path, body, &ok);
    return ok;
}

bool FakeServer::setReply(const QString& method, const QString& path, int status, const QJsonValue& body,
                          const QMap<QString, QString>& headers, int delayMs) {
    QJsonObject request{{"method", method},
                        {"path", path},
                        {"status", status},
                        {"headers", headersObject(headers)},
                        {"delayMs", delayMs}};
    // Undefined leaves the key out, whereas a JSON null is sent as a real body of null.
    if (!body.isUndefined()) {
        request.insert(QStringLiteral("body"), body);
    }
    return controlOk("POST", QStringLiteral("/reply"), request);
}

// Sends the text under "raw" instead of "body", so a test can have the server answer with
// something that is not valid JSON. The text travels inside a JSON string and has to be UTF-8;
// other bytes would not arrive unchanged.
bool FakeServer::setRawReply(const QString& method, const QString& path, int status, const QByteArray& text,
                             const QMap<QString, QString>& headers, int delayMs) {
    return controlOk("POST", QStringLiteral("/reply"),
                     {{"method", method},
                      {"path", path},
                      {"status", status},
                      {"raw", QString::fromUtf8(text)},
                      {"headers", headersObject(headers)},
                      {"delayMs", delayMs}});
}

bool FakeServer::setClockReply(int status, const QMap<QString, QString>& headers) {
    // "server": "http" aims the reply at the plain HTTP port; setReply() and setRawReply() leave
    // that key out.
    return controlOk("POST", QStringLiteral("/reply"),
                     {{"server", "http"},
                      {"method", "HEAD"},
                      {"path", "/"},
                      {"status", status},
                      {"headers", headersObject(headers)}});
}

bool FakeServer::clearReply(const QString& method, const QString& path) {
    return controlOk("POST", QStringLiteral("/reply/clear"), {{"method", method}, {"path", path}});
}

bool FakeServer::clearReplies() {
    // The same address as clearReply(), told apart by having no method and path.
    return controlOk("POST", QStringLiteral("/reply/clear"), {});
}

bool FakeServer::failNext(const Failure& failure) {
    // Indexed by the number of the FailMode value, so the order here must follow the enum. The
    // names need not match: FailMode::cutShort is 3 and is sent as "short". A new mode needs an
    // entry at the same place.
    static const char* const modes[] = {"status", "stall", "reset",    "short",
                                        "lose",   "cut",   "oversize", "hold"};
    QJsonObject request{{"count", failure.count},
                        {"mode", QLatin1String(modes[int(failure.mode)])},
                        {"status", failure.status}};
    // Empty filters are left out of the request, which stands for any path or any method.
    if (!failure.path.isEmpty()) {
        request.insert(QStringLiteral("path"), failure.path);
    }
    if (!failure.method.isEmpty()) {
        request.insert(QStringLiteral("method"), failure.method);
    }
    if (failure.clockPort) {
        request.insert(QStringLiteral("server"), QStringLiteral("http"));
    }
    if (!failure.body.isUndefined()) {
        request.insert(QStringLiteral("body"), failure.body);
    }
    return controlOk("POST", QStringLiteral("/fail"), request);
}

// Shorthand for the status mode with any method: failNext("/x", 2, 500) asks for two failures with
// status 500 on that path.
bool FakeServer::failNext(const QString& path, int count, int status) {
    Failure failure;
    failure.path = path;
    failure.count = count;
    failure.status = status;
    return failNext(failure);
}

bool FakeServer::clearFailures() {
    return controlOk("POST", QStringLiteral("/fail/clear"), {});
}

int FakeServer::releaseHeld() {
    bool ok = false;
    const QJsonValue answer = control("POST", QStringLiteral("/fail/release"), {}, &ok);
    // 0 means that the call worked and nothing was being held; -1 means that the call itself
    // failed.
    return ok ? answer.toObject().value(QStringLiteral("released")).toInt() : -1;
}

int FakeServer::emitEvent(const QString& event, const QJsonArray& args, const QString& restaurantId) {
    QJsonObject request{{"event", event}, {"args", args}};
    // The key is sent only for a named restaurant; without it the event is meant for all of them.
    if (!restaurantId.isEmpty()) {
        request.insert(QStringLiteral("restaurant"), restaurantId);
    }
    bool ok = false;
    const QJsonValue answer = control("POST", QStringLiteral("/emit"), request, &ok);
    return ok ? answer.toObject().value(QLatin1String("sockets")).toInt() : -1;
}

int FakeServer::emitToRoom(const QString& room, const QString& event, const QJsonArray& args) {
    bool ok = false;
    const QJsonValue answer =
        control("POST", QStringLiteral("/emit"), {{"event", event}, {"args", args}, {"room", room}}, &ok);
    return ok ? answer.toObject().value(QLatin1String("sockets")).toInt() : -1;
}

int FakeServer::dropSockets(int refuseMs) {
    bool ok = false;
    const QJsonValue answer = control("POST", QStringLiteral("/sockets/drop"), {{"refuseMs", refuseMs}}, &ok);
    return ok ? answer.toObject().value(QLatin1String("dropped")).toInt() : -1;
}

bool FakeServer::refuseSockets(int ms) {
    return controlOk("POST", QStringLiteral("/sockets/refuse"), {{"ms", ms}});
}

// An empty array can mean that no socket is connected or that the call failed. Where the
// difference matters, call control() and look at ok.
QJsonArray FakeServer::sockets() {
    return control("GET", QStringLiteral("/sockets")).toArray();
}

bool FakeServer::setAck(const QString& event, const QJsonValue& reply) {
    QJsonObject request{{"event", event}};
    // A null reply is still sent as a value; only an undefined one leaves the key out, which is
    // the request to stop acknowledging.
    if (!reply.isUndefined()) {
        request.insert(QStringLiteral("reply"), reply);
    }
    return controlOk("POST", QStringLiteral("/ack"), request);
}

QJsonArray FakeServer::socketEvents() {
    return control("GET", QStringLiteral("/events")).toArray();
}

bool FakeServer::clearSocketEvents() {
    return controlOk("DELETE", QStringLiteral("/events"), {});
}

// Gives an empty list when the call fails as well as when nothing was recorded. Query and header
// values are flattened to strings, while the body keeps its JSON type.
QList<RecordedRequest> FakeServer::requests() {
    QList<RecordedRequest> out;
    for (const QJsonValue& value : control("GET", QStringLiteral("/requests")).toArray()) {
        const QJsonObject entry = value.toObject();
        RecordedRequest request;
        request.server = entry.value(QLatin1String("server")).toString();
        request.method = entry.value(QLatin1String("method")).toString();
        request.path = entry.value(QLatin1String("path")).toString();
        request.query = stringMap(entry.value(QLatin1String("query")).toObject());
        request.headers = stringMap(entry.value(QLatin1String("headers")).toObject());
        request.body = entry.value(QLatin1String("body"));
        request.rawBody = entry.value(QLatin1String("rawBody")).toString();
        request.bodyText = entry.value(QLatin1String("bodyText")).toString();
        out << request;
    }
    return out;
}

bool FakeServer::clearRequests() {
    return controlOk("DELETE", QStringLiteral("/requests"), {});
}

bool FakeServer::setData(const QString& key, const QJsonValue& value) {
    return controlOk("POST", QStringLiteral("/data"), {{"key", key}, {"value", value}});
}

// A failed call gives an empty object.
QJsonObject FakeServer::data() {
    return control("GET", QStringLiteral("/data")).toObject();
}

bool FakeServer::reset() {
    return controlOk("POST", QStringLiteral("/reset"), {});
}

bool FakeServer::setClockOffset(qint64 offsetMs) {
    // JSON numbers are doubles here, which hold whole milliseconds exactly up to 2^53, far beyond
    // any useful clock offset.
    return controlOk("POST", QStringLiteral("/clock"), {{"offsetMs", double(offsetMs)}});
}

bool FakeServer::revokeSessions() {
    return controlOk("POST", QStringLiteral("/sessions/revoke"), {});
}
