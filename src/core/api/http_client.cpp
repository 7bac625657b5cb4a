#include "core/api/http_client.h"

#include "core/api/http_timers.h"
#include "core/api/repaint_hold.h"
#include "core/api/server_config.h"
#include "core/api/server_gate.h"
#include "core/api/server_reachability.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/support/build_info.h"
#include "core/support/live_guard.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "platform/secure_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------------------------------
// Cancellation

struct CancelToken::State {
    bool cancelled = false;
    quint64 nextId = 1;
    QHash<quint64, std::function<void()>> listeners;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    const auto listeners = std::exchange(m_state->listeners, {});
    for (const auto& listener : listeners)
        listener();
}

bool CancelToken::isCancelled() const {
    return m_state->cancelled;
}

quint64 CancelToken::listen(std::function<void()> listener) const {
    if (m_state->cancelled) {
        listener();
        return 0;
    }
    const quint64 id = m_state->nextId++;
    m_state->listeners.insert(id, std::move(listener));
    return id;
}

void CancelToken::forget(quint64 id) const {
    m_state->listeners.remove(id);
}

// ---------------------------------------------------------------------------------------------------

namespace {

// The body of a request that must not be repeated. Qt sends a request again on a new connection when
// the first one closes before the answer; once the whole body has gone out the server may already have
// acted on it (a kitchen order, a payment), so rewinding is refused and the reply fails instead. An
// empty body (an approval) is out with the request's headers: Qt rewinds only to send it again.
class OnceOnlyBody : public QIODevice {
public:
    OnceOnlyBody(QByteArray bytes, QObject* parent)
        : QIODevice(parent), m_bytes(std::move(bytes)), m_wentOut(m_bytes.isEmpty()) {
        open(QIODevice::ReadOnly);
    }

    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 pos) override {
        if (m_wentOut && (pos < m_bytes.size() || m_bytes.isEmpty()))
            return false;
        return QIODevice::seek(pos);
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, m_bytes.size() - pos());
        if (n <= 0)
            return n < 0 ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        if (pos() + n >= m_bytes.size())
            m_wentOut = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_wentOut;
};

// The methods whose requests are never sent twice by themselves.
bool sendsOnce(const QByteArray& method) {
    return method.compare("POST", Qt::CaseInsensitive) == 0 ||
           method.compare("PATCH", Qt::CaseInsensitive) == 0;
}

// The repaints held for a request run once Qt says it has written it, not when it has only read the
// body: the network thread still has to encrypt and send it, and the work a repaint brings with it
// (a label laid out again, a frame painted) would take that thread's turn on a busy machine.
void holdUntilSent(QNetworkReply* reply, std::unique_ptr<RepaintHold> hold) {
    if (!hold)
        return;
    const std::shared_ptr<RepaintHold> held(std::move(hold));
    const auto release = [held] { held->release(); };
    // Qt says "sent" on its network thread's turn after the one that wrote the request, when the
    // encrypted bytes have gone to the socket; its progress comes before that, and is all that an
    // empty body gets.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, release);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [release](qint64, qint64 total) {
        if (total <= 0)
            release();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, release);
}

// Whether a path (before its query) has a "." or ".." segment, also percent-encoded.
bool hasDotSegment(const QString& path) {
    qsizetype end = path.indexOf(u'?');
    if (end < 0)
        end = path.size();
    qsizetype from = path.indexOf(QLatin1String("://"));
    from = from < 0 ? 0 : path.indexOf(u'/', from + 3);
    if (from < 0)
        return false;
    const QStringList segments = path.mid(from, end - from).split(u'/');
    for (QString segment : segments) {
        segment.replace(QLatin1String("%2e"), QLatin1String("."), Qt::CaseInsensitive);
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return true;
    }
    return false;
}

const QString kCommonAuth = QStringLiteral("/common-auth/");

bool isAbsoluteAddress(const QString& path) {
    return path.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

QString encodedQuery(const HttpQuery& query) {
    QStringList pairs;
    pairs.reserve(query.size());
    for (const auto& [key, value] : query)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    return pairs.join(u'&');
}

QByteArray encodeBody(const QJsonValue& body) {
    if (body.isObject())
        return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    if (body.isArray())
        return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    // A bare text, number, flag or null: written inside a list, then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The path without its query, for messages: a query may carry what a cashier typed.
QString pathForMessage(const QString& path) {
    return path.section(u'?', 0, 0);
}

QString phaseText(HttpFailureKind kind) {
    switch (kind) {
    case HttpFailureKind::connectTimeout:
        return QStringLiteral("no connection within the connect time-out");
    case HttpFailureKind::sendTimeout:
        return QStringLiteral("the request stalled past the send time-out");
    case HttpFailureKind::receiveTimeout:
        return QStringLiteral("the answer stalled past the receive time-out");
    case HttpFailureKind::cancelled:
        return QStringLiteral("cancelled");
    case HttpFailureKind::tooLarge:
        return QStringLiteral("the answer is larger than this request takes");
    default:
        return {};
    }
}

// Holds a shared client for one request. When the request was its last holder, the client goes on
// the next turn of the event loop: the request ends inside its reply's finished signal, and the
// client owns that reply.
struct KeptAlive {
    std::shared_ptr<HttpClient> client;
    ~KeptAlive() {
        if (client && client.use_count() == 1 && QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [last = std::move(client)] {}, Qt::QueuedConnection);
    }
};

TimerSource*& overriddenHttpTimers() {
    static TimerSource* timers = nullptr;
    return timers;
}

enum class Phase { connecting, sending, receiving };

// Follows one reply on the wire and tells its time-outs apart: connecting until the connection is up
// (or the request starts going out on a kept connection), then sending while a body goes out, then
// receiving. The send and receive time-outs are limits on a stall, not on the whole transfer.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply* reply, const HttpClientOptions& options, bool hasBody,
               const CancelToken& cancel, const QString& filePath, HttpClient::DownloadProgress progress,
               qint64 bodyLimit)
        : m_reply(reply), m_options(options), m_hasBody(hasBody),
          m_cancel(cancel), m_filePath(filePath), m_progress(std::move(progress)), m_bodyLimit(bodyLimit) {
        connect(reply, &QNetworkReply::encrypted, this, &ReplyWatch::connected);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent <= 0 || m_stoppedBy || m_reply->isFinished())
                return;
            if (m_phase == Phase::connecting)
                enter(Phase::sending);
            if (m_phase == Phase::sending && m_options.sendTimeout.count() > 0)
                arm(m_options.sendTimeout);
            if (total > 0 && sent >= total)
                enter(Phase::receiving);
        });
        // Qt says "sent" once the first part of a body is out, so only a request without one goes
        // on to receiving by it; a body is done when its last byte is.
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            if (!m_hasBody)
                enter(Phase::receiving);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::receiving);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::dataCame);
        m_sliceTimer.setSingleShot(true);
        m_sliceTimer.setInterval(0);
        connect(&m_sliceTimer, &QTimer::timeout, this, &ReplyWatch::readSlice);
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received > 0)
                receiving();
            if (m_progress && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2)
                m_progress(received, total);
        });
        connect(reply, &QNetworkReply::finished, this, [this] { disarm(); });
        // A client that goes takes its replies with it while the request waits between two slices:
        // no slice, time-out or queued stop may touch the reply after that.
        connect(reply, &QObject::destroyed, this, [this] {
            m_sliceTimer.stop();
            disarm();
            if (!m_stoppedBy)
                m_stoppedBy = HttpFailureKind::cancelled;
        });
        m_cancelId = m_cancel.listen([this] { stop(HttpFailureKind::cancelled); });
        // Qt runs a few requests per server at once and queues the rest; a queued request has not
        // begun to connect, so its connect time-out starts when it leaves the queue for a new
        // connection. One that goes out on a kept connection moves on through the signals above.
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
            if (m_phase == Phase::connecting && (!armed() || m_unseen) && !m_reply->isFinished() &&
                !m_stoppedBy) {
                m_unseen = false;
                arm(m_options.connectTimeout);
            }
        });
        // A request without a body that goes out on a kept connection gives no signal at all until
        // its answer comes (Qt 6.4 sends no requestSent for it): bound it by the receive time-out from
        // the start, so a reply that never comes still ends.
        if (!m_hasBody && m_options.receiveTimeout.count() > 0) {
            m_unseen = true;
            arm(m_options.receiveTimeout);
        }
    }

    ~ReplyWatch() override { m_cancel.forget(m_cancelId); }

    std::optional<HttpFailureKind> stoppedBy() const { return m_stoppedBy; }
    Phase phase() const { return m_phase; }

    // Reads what is still buffered, so that the count of bytes received is complete.
    void takeRest() { readSome(kWhole); }
    // Reads one slice of what is still buffered in memory; true while more is left after it.
    bool takeSlice() {
        m_sliceTimer.stop();
        if (!m_filePath.isEmpty())
            return false;
        readSome(kSlice);
        return !m_stoppedBy && !m_refused && m_reply->bytesAvailable() > 0;
    }
    // A body refused while the reply was finishing counts as refused, though the abort never came.
    void settleRefusal() {
        if (m_refused && !m_stoppedBy)
            m_stoppedBy = HttpFailureKind::tooLarge;
    }

    // The body that was not written to the file.
    QByteArray takeBody() {
        readSome(kWhole);
        return std::exchange(m_body, {});
    }

    bool writesFile() const { return m_file != nullptr; }

    // Whether fewer bytes came than the reply announced. A compressed reply announces the length of
    // what went over the wire, not of what it unpacks to, so it is not compared.
    bool cameShort() const {
        if (m_reply->operation() == QNetworkAccessManager::HeadOperation)
            return false;
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return false;
        bool known = false;
        const qint64 announced = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
        return known && m_received < announced;
    }
    // Moves the finished download into place; false (with a reason) when that fails.
    bool commitFile(QString* reason) {
        readSome(kWhole);
        if (!m_file)
            return true;
        if (m_writeFailed || !m_file->commit()) {
            *reason = m_file->errorString();
            return false;
        }
        return true;
    }

private:
    void connected() {
        if (m_phase == Phase::connecting)
            enter(m_hasBody ? Phase::sending : Phase::receiving);
    }

    void receiving() {
        enter(Phase::receiving);
        // A body announced beyond the limit is refused before any of it is read.
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > m_bodyLimit && !goesToFile())
            refuseBody();
    }

    // Stops reading a body beyond the limit. The reply is aborted from the event loop: Qt does not
    // take an abort from inside the signal that delivers the reply's headers or data.
    void refuseBody() {
        if (m_refused)
            return;
        m_refused = true;
        m_body.clear();
        QMetaObject::invokeMethod(
            this, [this] { stop(HttpFailureKind::tooLarge); }, Qt::QueuedConnection);
    }

    // A 2xx download goes to its file, which has no limit here; anything else is read into memory.
    bool goesToFile() const {
        return !m_filePath.isEmpty() &&
               m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2;
    }

    void enter(Phase phase) {
        if (m_reply->isFinished() || m_stoppedBy || phase < m_phase)
            return;
        if (phase == m_phase && phase != Phase::receiving)
            return;
        m_phase = phase;
        m_unseen = false;
        const auto limit = phase == Phase::sending ? m_options.sendTimeout : m_options.receiveTimeout;
        if (limit.count() > 0)
            arm(limit);
        else
            disarm();
    }

    // One time-out at a time: arming again replaces the one before. On the timers in place now: a
    // request can outlive the test clock it started on.
    void arm(std::chrono::milliseconds limit) {
        m_timeout = HttpTimers::current().start(limit, [this] {
            // Over before it runs: the time-out may arm the next one.
            const std::unique_ptr<PendingTimer> fired = std::move(m_timeout);
            timedOut();
        });
    }
    void disarm() { m_timeout.reset(); }
    bool armed() const { return m_timeout != nullptr; }

    void timedOut() {
        switch (m_phase) {
        case Phase::connecting:
            stop(m_unseen ? HttpFailureKind::receiveTimeout : HttpFailureKind::connectTimeout);
            break;
        case Phase::sending:
            stop(HttpFailureKind::sendTimeout);
            break;
        case Phase::receiving:
            stop(HttpFailureKind::receiveTimeout);
            break;
        }
    }

    void stop(HttpFailureKind why) {
        if (m_stoppedBy || m_reply->isFinished())
            return;
        m_stoppedBy = why;
        disarm();
        m_reply->abort();
    }

    // What came is taken in slices, one per turn of the event loop: a big reply that piled up while
    // the UI was busy is copied a little at a time instead of holding the UI for all of it at once.
    // The slices go on a timer, not on Qt's posted events: the data signals that piled up are posted
    // events themselves and would all run, each with its slice, in one pass.
    void dataCame() {
        if (!m_filePath.isEmpty()) {
            readSome(kSlice);
            return;
        }
        if (!m_sliceTimer.isActive())
            m_sliceTimer.start();
    }

    void readSlice() {
        const LiveGuard self(this);
        readSome(kSlice);
        // A stop aborts the reply, whose finish ends the request and this watch with it.
        if (!self)
            return;
        if (!m_stoppedBy && !m_refused && m_reply->bytesAvailable() > 0)
            m_sliceTimer.start();
    }

    void readSome(qint64 most) {
        if (m_stoppedBy)
            return;
        if (m_filePath.isEmpty()) {
            readIntoBody(most);
            return;
        }
        if (!m_fileDecided) {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 0)
                return; // nothing to decide on yet
            m_fileDecided = true;
            if (status / 100 == 2) {
                m_file = std::make_unique<QSaveFile>(m_filePath);
                if (!m_file->open(QIODevice::WriteOnly))
                    m_writeFailed = true;
            }
        }
        const QByteArray chunk = m_reply->readAll();
        if (!m_file) {
            appendToBody(chunk);
        } else if (!m_writeFailed && m_file->write(chunk) != chunk.size()) {
            m_writeFailed = true;
        }
        m_received += m_file ? chunk.size() : 0;
        if (m_writeFailed)
            stop(HttpFailureKind::unknown);
    }

    // Up to `most` of the bytes that came, read straight onto the end of the body (no copy between).
    void readIntoBody(qint64 most) {
        const qint64 count = std::min(m_reply->bytesAvailable(), most);
        if (count <= 0)
            return;
        if (m_refused || m_body.size() + count > m_bodyLimit) {
            m_received += m_reply->skip(count);
            refuseBody();
            return;
        }
        reserveForAnnounced(count);
        const qsizetype at = m_body.size();
        m_body.resize(at + qsizetype(count));
        const qint64 got = m_reply->read(m_body.data() + at, count);
        m_body.resize(at + qsizetype(std::max<qint64>(got, 0)));
        m_received += std::max<qint64>(got, 0);
    }

    // A big body grows in place once, to the length the server announced, instead of being copied
    // at every doubling.
    void reserveForAnnounced(qint64 first) {
        if (!m_body.isEmpty())
            return;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > first && announced <= kMaxReservedBody) {
            m_body.reserve(qsizetype(announced));
            preferBigPages(m_body.data(), std::size_t(m_body.capacity()));
        }
    }

    // A body that does not go to its file (an error status of a download).
    void appendToBody(const QByteArray& chunk) {
        if (chunk.isEmpty())
            return;
        m_received += chunk.size();
        if (m_refused || m_body.size() + chunk.size() > m_bodyLimit) {
            refuseBody();
            return;
        }
        if (m_body.isEmpty()) {
            const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > chunk.size() && announced <= kMaxReservedBody) {
                m_body.reserve(qsizetype(announced));
            } else {
                m_body = chunk;
                return;
            }
        }
        m_body.append(chunk);
    }

    static constexpr qint64 kWhole = std::numeric_limits<qint64>::max();
    static constexpr qint64 kSlice = 1024 * 1024;
    static constexpr qint64 kMaxReservedBody = 256LL * 1024 * 1024; // a bigger claim grows as it comes

    QNetworkReply* m_reply;
    const HttpClientOptions& m_options;
    bool m_hasBody;
    CancelToken m_cancel;
    quint64 m_cancelId = 0;
    QString m_filePath;
    HttpClient::DownloadProgress m_progress;
    qint64 m_bodyLimit;
    qint64 m_received = 0;  // body bytes, in memory or in the file
    bool m_refused = false; // beyond the limit: the rest is not kept
    std::unique_ptr<PendingTimer> m_timeout;
    Phase m_phase = Phase::connecting;
    bool m_unseen = false; // bounded by the receive time-out while no signal said where it is
    std::optional<HttpFailureKind> m_stoppedBy;
    QByteArray m_body;
    bool m_fileDecided = false;
    QTimer m_sliceTimer;
    bool m_writeFailed = false;
    std::unique_ptr<QSaveFile> m_file;
};

// A failure of the connection itself (not a status Qt turned into an error) after the status came.
bool brokeOff(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError &&
           error != QNetworkReply::TooManyRedirectsError && error != QNetworkReply::InsecureRedirectError;
}

// A redirect that is not followed comes back as it stands; Qt does not read its body.
bool isRedirect(int status) {
    return status >= 300 && status < 400;
}

HttpFailureKind kindOf(QNetworkReply::NetworkError error, Phase phase) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpFailureKind::connection;
    case QNetworkReply::HostNotFoundError:
        return HttpFailureKind::nameLookup;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailureKind::tls;
    case QNetworkReply::OperationCanceledError:
        return HttpFailureKind::cancelled;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return phase == Phase::connecting ? HttpFailureKind::connectTimeout
               : phase == Phase::sending  ? HttpFailureKind::sendTimeout
                                          : HttpFailureKind::receiveTimeout;
    default:
        return HttpFailureKind::unknown;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------

struct HttpClient::Sent {
    bool toApi = false;
    std::optional<QString> token; // the token the request carried
    QString path;                 // as the caller gave it
};

HttpClient::HttpClient(std::shared_ptr<SessionStore> store, HttpClientCallbacks callbacks,
                       HttpClientOptions options, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_callbacks(std::move(callbacks)),
      m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {
    if (m_options.baseUrl.isEmpty())
        m_options.baseUrl = ServerConfig::apiBaseUrl();
    // The TLS settings wait for the first request: making them loads Qt's TLS backend and OpenSSL,
    // which the sign-in screen does not need to be drawn.
    m_base = QUrl(m_options.baseUrl);
}

HttpClient::~HttpClient() = default;

QUrl HttpClient::urlFor(const QString& path, const HttpQuery& query) const {
    QString address;
    if (isAbsoluteAddress(path)) {
        address = path;
    } else {
        static const QRegularExpression doubledSlashes(QStringLiteral("/{2,}"));
        const QString joined = m_options.baseUrl + path;
        const qsizetype schemeEnd = joined.indexOf(QLatin1String("://"));
        const qsizetype from = schemeEnd < 0 ? 0 : schemeEnd + 3;
        qsizetype to = joined.indexOf(u'?', from);
        if (to < 0)
            to = joined.size();
        address = joined.left(from) +
                  joined.mid(from, to - from).replace(doubledSlashes, QStringLiteral("/")) + joined.mid(to);
    }
    if (!query.isEmpty())
        address += (address.contains(u'?') ? u'&' : u'?') + encodedQuery(query);
    return QUrl(address, QUrl::TolerantMode);
}

bool HttpClient::isApiAddress(const QUrl& url) const {
    return m_options.signIn && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           m_base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           url.host().compare(m_base.host(), Qt::CaseInsensitive) == 0 && !url.host().isEmpty() &&
           url.port(443) == m_base.port(443);
}

// Plain functions, not coroutines: the request is moved into run()'s frame before anything waits.
QCoro::Task<HttpReply> HttpClient::send(HttpRequest request) {
    return run(std::move(request), QString(), {});
}

QCoro::Task<HttpReply> HttpClient::get(QString path, HttpQuery query, CancelToken cancel) {
    return run(HttpRequest{"GET",
                           std::move(path),
                           std::move(query),
                           QJsonValue(QJsonValue::Undefined),
                           std::move(cancel),
                           {}},
               QString(), {});
}

QCoro::Task<HttpReply> HttpClient::post(QString path, QJsonValue body, HttpQuery query, CancelToken cancel) {
    return run(HttpRequest{"POST", std::move(path), std::move(query), std::move(body), std::move(cancel), {}},
               QString(), {});
}

QCoro::Task<HttpReply> HttpClient::put(QString path, QJsonValue body, HttpQuery query, CancelToken cancel) {
    return run(HttpRequest{"PUT", std::move(path), std::move(query), std::move(body), std::move(cancel), {}},
               QString(), {});
}

QCoro::Task<HttpReply> HttpClient::post(QString path, const OrderedJson& body, HttpQuery query,
                                        CancelToken cancel) {
    HttpRequest request{
        "POST", std::move(path), std::move(query), QJsonValue(QJsonValue::Undefined), std::move(cancel), {}};
    request.bodyText = body.toJson();
    return run(std::move(request), QString(), {});
}

QCoro::Task<HttpReply> HttpClient::put(QString path, const OrderedJson& body, HttpQuery query,
                                       CancelToken cancel) {
    HttpRequest request{
        "PUT", std::move(path), std::move(query), QJsonValue(QJsonValue::Undefined), std::move(cancel), {}};
    request.bodyText = body.toJson();
    return run(std::move(request), QString(), {});
}

QCoro::Task<HttpReply> HttpClient::del(QString path, QJsonValue body, HttpQuery query, CancelToken cancel) {
    return run(
        HttpRequest{"DELETE", std::move(path), std::move(query), std::move(body), std::move(cancel), {}},
        QString(), {});
}

QCoro::Task<HttpReply> HttpClient::download(QString path, QString filePath, DownloadProgress progress,
                                            CancelToken cancel) {
    return run(
        HttpRequest{"GET", std::move(path), {}, QJsonValue(QJsonValue::Undefined), std::move(cancel), {}},
        std::move(filePath), std::move(progress));
}

QCoro::Task<HttpReply> HttpClient::run(HttpRequest request, QString filePath, DownloadProgress progress) {
    const KeptAlive keepAlive{weak_from_this().lock()};
    // What a tap sends leaves before the repaint that tap queued.
    std::unique_ptr<RepaintHold> hold;
    if (sendsOnce(request.method))
        hold = std::make_unique<RepaintHold>(HttpTimers::current());
    const QString what = QString::fromLatin1(request.method) + u' ' + pathForMessage(request.path);
    // The URL reads "%2E%2E" as ".." and resolves it away, which would send the request to another
    // endpoint ("/pos-tables/session/.." to "/pos-tables"); such an address is never sent.
    if (hasDotSegment(request.path))
        throw HttpFailure(HttpFailureKind::unknown,
                          what + QStringLiteral(": the address has a \".\" or \"..\" part and was not sent"));
    const QUrl url = urlFor(request.path, request.query);
    const bool toApi = isApiAddress(url);

    QNetworkRequest outgoing(url);
    if (!m_options.ssl)
        m_options.ssl = ServerConfig::sslConfiguration();
    outgoing.setSslConfiguration(*m_options.ssl);
    outgoing.setRawHeader("Content-Type", "application/json");
    // A redirect keeps the headers, so only one to the same server is followed.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          toApi ? QNetworkRequest::SameOriginRedirectPolicy
                                : QNetworkRequest::NoLessSafeRedirectPolicy);
    // The time-out phases are watched on HTTP/1.1 connections.
    outgoing.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    Sent sent = co_await applyRequestHook(outgoing, toApi);
    sent.path = request.path;
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name, value);

    if (request.cancel.isCancelled()) {
        const HttpFailure failure(HttpFailureKind::cancelled, what + QStringLiteral(": cancelled"));
        co_await applyErrorHook(failure, sent);
        throw failure;
    }

    const bool hasBody = !request.bodyText.isEmpty() || !request.body.isUndefined();
    const QByteArray payload = !request.bodyText.isEmpty() ? request.bodyText
                               : hasBody                   ? encodeBody(request.body)
                                                           : QByteArray();
    const QByteArray method = request.method.toUpper();
    QNetworkReply* reply = nullptr;
    if (sendsOnce(method)) {
        auto* body = new OnceOnlyBody(payload, nullptr);
        reply = m_network->sendCustomRequest(outgoing, method, body);
        body->setParent(reply);
        holdUntilSent(reply, std::move(hold));
    } else if (hasBody || method == "PUT") {
        reply = m_network->sendCustomRequest(outgoing, method, payload);
    } else if (method == "GET") {
        reply = m_network->get(outgoing);
    } else if (method == "DELETE") {
        reply = m_network->deleteResource(outgoing);
    } else if (method == "HEAD") {
        reply = m_network->head(outgoing);
    } else {
        reply = m_network->sendCustomRequest(outgoing, method);
    }

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    const qint64 bodyLimit = request.maxReplyBytes.value_or(replyLimitFor(request.path));
    ReplyWatch watch(reply, m_options, hasBody, request.cancel, filePath, std::move(progress), bodyLimit);
    if (!reply->isFinished())
        co_await reply;
    // The rest of a big body is taken a slice per turn too, so the UI paints and takes input between.
    const QPointer<QNetworkReply> alive(reply);
    while (watch.takeSlice()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!alive) {
            // The client and its replies went meanwhile: nothing of the reply may be touched.
            (void)owned.release();
            throw HttpFailure(HttpFailureKind::cancelled, what + QStringLiteral(": cancelled"));
        }
    }

    HttpReply answer;
    answer.method = QString::fromLatin1(method);
    answer.path = request.path;
    answer.url = url;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

    watch.takeRest();
    watch.settleRefusal();
    std::optional<HttpFailure> failure;
    bool localFailure = false; // this computer's disk, not the server
    if (const auto stopped = watch.stoppedBy(); stopped && *stopped != HttpFailureKind::unknown) {
        failure.emplace(*stopped, what + QStringLiteral(": ") + phaseText(*stopped));
        if (*stopped == HttpFailureKind::tooLarge)
            failure->setAnsweredStatus(status.toInt());
    } else if (stopped) {
        localFailure = true;
        failure.emplace(HttpFailureKind::unknown,
                        what + QStringLiteral(": the download could not be written"));
    } else if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
        failure.emplace(kindOf(reply->error(), watch.phase()),
                        what + QStringLiteral(": ") + reply->errorString(), reply->errorString());
    } else if (!isRedirect(status.toInt()) && (brokeOff(reply->error()) || watch.cameShort())) {
        // The status came, the whole body did not: what did arrive is no answer to hand on.
        failure.emplace(HttpFailureKind::unknown,
                        what + QStringLiteral(": the answer stopped before the end"), reply->errorString());
        failure->setAnsweredStatus(status.toInt());
    } else {
        answer.status = status.toInt();
        answer.headers = reply->rawHeaderPairs();
        answer.bytes = watch.takeBody();
        answer.body = request.decodeBody || !answer.isSuccess() ? decodeJsonBody(answer.bytes)
                                                                : QJsonValue(QJsonValue::Undefined);
        QString reason;
        if (answer.status <= 0 || answer.status >= 500) {
            failure.emplace(answer);
        } else if (!watch.commitFile(&reason)) {
            localFailure = true;
            failure.emplace(HttpFailureKind::unknown,
                            what + QStringLiteral(": the download could not be written: ") + reason, reason);
        }
    }

    if (failure) {
        if (localFailure)
            failure->markLocalWrite();
        else
            co_await applyErrorHook(*failure, sent);
        throw *failure;
    }
    co_await applyReplyHook(answer, sent);
    co_return answer;
}

// Request hook: the token, the device headers and the ledger flag, in this order.
QCoro::Task<HttpClient::Sent> HttpClient::applyRequestHook(QNetworkRequest& request, bool toApi) {
    Sent sent;
    sent.toApi = toApi;
    if (toApi) {
        try {
            const std::optional<QString> token = co_await m_store->accessToken();
            if (token && !token->isEmpty()) {
                request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
                sent.token = token;
            }
        } catch (const SecureStoreError&) {
            // An unreadable store reads as signed out: the request goes without a token.
        }
    }

    if (m_options.headers) {
        for (const auto& [name, value] : *m_options.headers)
            request.setRawHeader(name, value);
        co_return sent;
    }

    if (!m_hostName) {
        const QString name = hostName().trimmed();
        m_hostName = name.isEmpty() ? QStringLiteral("Windows POS") : name;
    }
    request.setRawHeader("x-device-name", m_hostName->toUtf8());
    request.setRawHeader("x-device-platform", "Windows");
    request.setRawHeader("x-app-version", kAppVersion);

    if (toApi) {
        if (!m_deviceId) {
            try {
                m_deviceId = co_await m_store->deviceId();
            } catch (const SecureStoreError&) {
                // Goes without the id this time; the next request tries again.
            }
        }
        if (m_deviceId)
            request.setRawHeader("x-device-id", m_deviceId->toUtf8());
    }

    request.setRawHeader("x-print-ledger", "1");
    co_return sent;
}

QCoro::Task<void> HttpClient::applyReplyHook(const HttpReply& reply, const Sent& sent) {
    // Only the API server's replies say anything about the API server.
    if (!sent.toApi)
        co_return;
    if (m_callbacks.onReachable)
        m_callbacks.onReachable(true, sent.path);
    if (const auto skew = skewFromDateHeader(QString::fromLatin1(reply.header("date")));
        skew && m_callbacks.onSkew)
        m_callbacks.onSkew(*skew);
    co_await watchSignedOut(reply, sent);
}

QCoro::Task<void> HttpClient::applyErrorHook(const HttpFailure& failure, const Sent& sent) {
    // A cancelled request tells nothing about the server either way.
    if (!sent.toApi || failure.kind() == HttpFailureKind::cancelled)
        co_return;
    if (m_callbacks.onReachable)
        m_callbacks.onReachable(!isUnreachableFailure(failure), sent.path);
    if (failure.reply())
        co_await watchSignedOut(*failure.reply(), sent);
}

QCoro::Task<void> HttpClient::watchSignedOut(const HttpReply& reply, const Sent& sent) {
    const ServerRefusal refusal = ServerRefusal::fromResponse(reply);
    if (reply.url.path().contains(kCommonAuth) || !sent.token || refusal.kind() != RefusalKind::signedOut)
        co_return;
    // A refusal of a token that has been replaced since (a new sign-in while this request was out)
    // says nothing about the session in use now.
    std::optional<QString> current;
    try {
        current = co_await m_store->accessToken();
    } catch (const SecureStoreError&) {
        co_return;
    }
    if (current != sent.token)
        co_return;
    if (m_callbacks.onSignedOut)
        m_callbacks.onSignedOut(refusal);
}

qint64 replyLimitFor(const QString& path) {
    return pathForMessage(path).endsWith(QLatin1String("/pos-core/initial-data")) ? kMenuReplyLimit
                                                                                  : kReplyLimit;
}

std::shared_ptr<HttpClient> buildHttpClient(std::shared_ptr<SessionStore> store,
                                            std::function<void(ClockSkew)> onSkew,
                                            std::function<void(bool, const QString&)> onReachable,
                                            std::function<void(const ServerRefusal&)> onSignedOut,
                                            HttpClientOptions options) {
    return std::make_shared<HttpClient>(
        std::move(store),
        HttpClientCallbacks{std::move(onSkew), std::move(onReachable), std::move(onSignedOut)},
        std::move(options));
}

std::shared_ptr<HttpClient> buildProvidedHttpClient(Ref& ref) {
    // The callbacks may come after this build or the container is gone (a request still out at the
    // end of the run): then they do nothing.
    const ContainerHandle container = ref.handle();
    const std::weak_ptr<ServerReachability> reachability = ref.watch(serverReachabilityProvider);
    std::shared_ptr<HttpClient> client = buildHttpClient(
        ref.watch(sessionStoreProvider),
        [container](ClockSkew measured) {
            if (container && replacesStoredSkew(container->read(clockSkewProvider), measured))
                container->set(clockSkewProvider, std::optional<ClockSkew>(measured));
        },
        [container, reachability](bool reachable, const QString& path) {
            const std::shared_ptr<ServerReachability> judge = reachability.lock();
            if (!container || !judge)
                return;
            if (reachable)
                judge->replied();
            else
                judge->failed(path);
        },
        [container](const ServerRefusal& refusal) {
            if (container)
                container->notifier(serverGateProvider).raise(refusal);
        });
    if (const std::shared_ptr<ServerReachability> judge = reachability.lock())
        judge->attach(client);
    return client;
}

const StateProvider<bool> serverOnlineProvider =
    StateProvider<bool>([](Ref&) { return true; }).named("serverOnlineProvider");

const Provider<std::shared_ptr<HttpClient>> httpClientProvider =
    Provider<std::shared_ptr<HttpClient>>(buildProvidedHttpClient).named("httpClientProvider");

TimerSource& HttpTimers::current() {
    TimerSource* timers = overriddenHttpTimers();
    return timers ? *timers : TimerSource::system();
}

HttpTimers::TestOverride::TestOverride(TimerSource& timers) : m_previous(overriddenHttpTimers()) {
    overriddenHttpTimers() = &timers;
}

HttpTimers::TestOverride::~TestOverride() {
    overriddenHttpTimers() = m_previous;
}

void HttpClient::connectAhead() {
    const QUrl url = urlFor(QStringLiteral("/"), {});
    if (url.scheme() != u"https" || url.host().isEmpty())
        return;
    if (!m_options.ssl)
        m_options.ssl = ServerConfig::sslConfiguration();
    m_network->connectToHostEncrypted(url.host(), quint16(url.port(443)), *m_options.ssl);
}

void HttpClient::warmUpTls() {
    (void)QtConcurrent::run([] {
        (void)QSslSocket::supportsSsl();
        (void)QSslConfiguration::defaultConfiguration();
    });
}
