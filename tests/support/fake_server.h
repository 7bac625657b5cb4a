#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

// One HTTP request the fake server received. Header names are lower case.
struct RecordedRequest {
    QString server; // "https" (the API) or "http" (the clock probe's port)
    QString method;
    QString path; // as received, e.g. "/api/v1/pos-core/initial-data"
    QMap<QString, QString> query;
    QMap<QString, QString> headers;
    QJsonValue body;  // the decoded JSON body; null when there was none
    QString rawBody;  // only when the body was not JSON
    QString bodyText; // the body exactly as it was sent

    QString header(const QString& name) const { return headers.value(name.toLower()); }
};

// Starts tests/server/server.js with node and drives it through its control port. Control calls block
// on a local event loop (test-only); each returns false and fills errorString() when it fails.
class FakeServer : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool printers = false; // start the two demo printers (loopback listeners recording bytes)
        QString stateDir;      // default: a temporary folder owned by this object
        QDateTime fixedClock;  // when valid: the server's clock stands still at this moment
    };

    // short: the status, headers and the announced length of the whole body, then half of it, and the
    // connection closes. lose: the request is handled as usual and its reply never sent; cut: handled,
    // the connection cut in place of its reply; oversize: handled, its status answered with a body
    // announced beyond the till's bound; hold: handled, its reply kept until releaseHeld().
    enum class FailMode { status, stall, reset, cutShort, lose, cut, oversize, hold };

    struct Failure {
        QString path;   // API path with or without "/api/v1"; empty means any path
        QString method; // empty means any method
        int count = 1;
        FailMode mode = FailMode::status;
        int status = 503;
        QJsonValue body = QJsonValue(QJsonValue::Undefined); // default: {"statusCode": status}
        bool clockPort = false; // fail the plain-HTTP clock port instead of the API
    };

    explicit FakeServer(QObject* parent = nullptr);
    ~FakeServer() override;

    bool start(const Options& options);
    bool start() { return start(Options{}); }
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }
    QString serverLog() const { return QString::fromUtf8(m_stderr); }

    quint16 httpsPort() const { return m_httpsPort; }
    quint16 httpPort() const { return m_httpPort; }
    quint16 controlPort() const { return m_controlPort; }
    QList<quint16> printerPorts() const { return m_printerPorts; }
    QString apiHost() const;   // "127.0.0.1:PORT" of the HTTPS API
    QString clockHost() const; // "127.0.0.1:PORT" of the plain-HTTP clock probe
    QString caFile() const { return m_caFile; }
    QString stateDir() const { return m_stateDir; }
    QUrl apiUrl(const QString& path) const; // "https://127.0.0.1:PORT/api/v1" + path
    QUrl socketUrl() const;                 // the Engine.IO websocket address
    QString printerFile(int index) const;   // bytes received by printer 0 or 1
    QByteArray printerBytes(int index) const;

    // TLS settings that trust the server's self-signed certificate, with peer verification on.
    QSslConfiguration sslConfiguration() const;
    // KELVANE_API_HOST, KELVANE_CA_FILE and KELVANE_CLOCK_HOST for code under test.
    void applyToEnvironment() const;

    // Control. Paths are API paths with or without the "/api/v1" base. A header given as a null QString
    // is left out of the reply (e.g. {"Date", QString()}).
    bool setReply(const QString& method, const QString& path, int status,
                  const QJsonValue& body = QJsonValue(QJsonValue::Undefined),
                  const QMap<QString, QString>& headers = {}, int delayMs = 0);
    bool setRawReply(const QString& method, const QString& path, int status, const QByteArray& text,
                     const QMap<QString, QString>& headers = {}, int delayMs = 0);
    // What the clock port answers to HEAD "/" (e.g. a redirect); the Date header stays unless nulled.
    bool setClockReply(int status, const QMap<QString, QString>& headers = {});
    bool clearReply(const QString& method, const QString& path);
    bool clearReplies();
    bool failNext(const Failure& failure);
    bool failNext(const QString& path, int count = 1, int status = 503);
    bool clearFailures();
    // Sends the replies that FailMode::hold kept; how many, or -1 when the call failed.
    int releaseHeld();
    // An empty restaurantId reaches every socket of "/pos". Both return the sockets reached, or -1.
    int emitEvent(const QString& event, const QJsonArray& args = {}, const QString& restaurantId = {});
    int emitToRoom(const QString& room, const QString& event, const QJsonArray& args = {});
    // Closes every "/pos" socket (the client sees a dropped link) and refuses new ones for refuseMs.
    int dropSockets(int refuseMs = 0);
    bool refuseSockets(int ms);
    QJsonArray sockets(); // connected sockets: id, restaurantId, deviceId, auth, headers, rooms
    bool setAck(const QString& event, const QJsonValue& reply); // undefined reply: stop acknowledging
    QJsonArray socketEvents(); // events the sockets sent: socket, deviceId, event, args, withAck
    bool clearSocketEvents();
    QList<RecordedRequest> requests();
    bool clearRequests();
    bool setData(const QString& key, const QJsonValue& value); // replace one part of the demo data
    QJsonObject data();
    bool reset();
    bool setClockOffset(qint64 offsetMs);
    bool revokeSessions();

    // Any control call; ok tells whether it succeeded.
    QJsonValue control(const QByteArray& verb, const QString& path, const QJsonObject& body = {},
                       bool* ok = nullptr);

private:
    bool fail(const QString& message);
    bool controlOk(const QByteArray& verb, const QString& path, const QJsonObject& body);
    bool readStartLine(const QByteArray& line);

    QProcess m_process;
    std::unique_ptr<QTemporaryDir> m_ownStateDir;
    QNetworkAccessManager* m_control = nullptr;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QString m_error;
    QString m_stateDir;
    QString m_caFile;
    quint16 m_httpsPort = 0;
    quint16 m_httpPort = 0;
    quint16 m_controlPort = 0;
    QList<quint16> m_printerPorts;
};

// For tables of cases over the failure modes.
Q_DECLARE_METATYPE(FakeServer::FailMode)
