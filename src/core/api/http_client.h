#pragma once

#include "core/api/clock_check.h"
#include "core/api/http_reply.h"
#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_write.h"
#include "core/state/provider.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class SessionStore;

// Query parameters in order; keys and values are percent-encoded on the way out.
using HttpQuery = QList<QPair<QString, QString>>;

// Cancels the requests it was handed to; they fail with HttpFailureKind::cancelled. Copies share one
// state, so the caller keeps a copy and cancels through it.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // For the client: called once on cancel (at once when already cancelled). 0 means not registered.
    quint64 listen(std::function<void()> listener) const;
    void forget(quint64 id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString path;                                        // "/pos-core/initial-data", or a full address
    HttpQuery query;                                     // appended with "?" (or "&")
    QJsonValue body = QJsonValue(QJsonValue::Undefined); // undefined: no body
    CancelToken cancel;
    QByteArray bodyText = {}; // JSON already written (OrderedJson), sent as it is; wins over body
    QList<QPair<QByteArray, QByteArray>> headers = {}; // added to this request only
    // false: a 2xx reply comes back as bytes only (body undefined), for a big body the caller decodes
    // off the UI thread. Other statuses are decoded all the same, for their refusal.
    bool decodeBody = true;
    // The most the reply's body may hold (a 2xx download's file aside); none: replyLimitFor(path).
    std::optional<qint64> maxReplyBytes = std::nullopt;
};

// The most a reply body may hold before the client stops reading it and fails with
// HttpFailureKind::tooLarge, so that one wrong answer cannot take the till's memory and time: the
// menu's sized for 50,000 dishes, every other endpoint's far above its largest real answer.
inline constexpr qint64 kMenuReplyLimit = 64LL * 1024 * 1024;
inline constexpr qint64 kReplyLimit = 16LL * 1024 * 1024;
qint64 replyLimitFor(const QString& path);

struct HttpClientOptions {
    QString baseUrl; // empty: ServerConfig::apiBaseUrl()
    std::chrono::milliseconds connectTimeout{12'000};
    std::chrono::milliseconds sendTimeout{25'000}; // 0: none
    std::chrono::milliseconds receiveTimeout{25'000};
    std::optional<QSslConfiguration> ssl; // none: ServerConfig::sslConfiguration(), at the first request
    // false: never the bearer token nor the device id, and nothing reported to the callbacks, even
    // when the address is the API server's (the update server may share its host).
    bool signIn = true;
    // When given, every request carries these in place of the device headers.
    std::optional<QList<QPair<QByteArray, QByteArray>>> headers;
};

// What the client reports about the API server, from the replies and failures of the requests sent
// to it (requests to other addresses report nothing).
struct HttpClientCallbacks {
    // Each reply with a readable "date" header.
    std::function<void(ClockSkew measured)> onSkew;
    // Each outcome, with the request's path as given; a cancelled request and a download the disk
    // refused say nothing either way.
    std::function<void(bool reachable, const QString& path)> onReachable;
    // A 401 outside "/common-auth/" for the token that is still the stored one.
    std::function<void(const ServerRefusal&)> onSignedOut;
};

// The till's one client of its restaurant server. Every request gets the device headers and, when it
// goes to the API server over https, the bearer token and the device id. Every reply below 500 is
// handed back, whatever its status; a 5xx reply and every transport failure throw HttpFailure.
// Held by a shared_ptr (as httpClientProvider holds it), it stays alive until its requests end;
// otherwise it must outlive them.
class HttpClient : public QObject, public std::enable_shared_from_this<HttpClient> {
    Q_OBJECT

public:
    // Loads the TLS library and its defaults on a worker, ahead of the first request: the sign-in
    // would otherwise wait for them.
    static void warmUpTls();
    // Opens a TLS connection to the API server ahead of the first request, which then finds the
    // handshake done. Nothing is sent on it; a failure stays silent until a request meets it.
    void connectAhead();

    using DownloadProgress = std::function<void(qint64 received, qint64 total)>; // total -1: unknown

    HttpClient(std::shared_ptr<SessionStore> store, HttpClientCallbacks callbacks,
               HttpClientOptions options = {}, QObject* parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpReply> send(HttpRequest request);
    QCoro::Task<HttpReply> get(QString path, HttpQuery query = {}, CancelToken cancel = {});
    QCoro::Task<HttpReply> post(QString path, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                HttpQuery query = {}, CancelToken cancel = {});
    QCoro::Task<HttpReply> put(QString path, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                               HttpQuery query = {}, CancelToken cancel = {});
    // The same with a body whose key order matters.
    QCoro::Task<HttpReply> post(QString path, const OrderedJson& body, HttpQuery query = {},
                                CancelToken cancel = {});
    QCoro::Task<HttpReply> put(QString path, const OrderedJson& body, HttpQuery query = {},
                               CancelToken cancel = {});
    QCoro::Task<HttpReply> del(QString path, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                               HttpQuery query = {}, CancelToken cancel = {});

    // Fetches into filePath: the file appears, complete, only for a 2xx reply; a reply of another
    // status below 500 comes back with its body and leaves no file. Failures throw as for send().
    QCoro::Task<HttpReply> download(QString path, QString filePath, DownloadProgress progress = {},
                                    CancelToken cancel = {});

    // Where a request path goes: the base address and the path, doubled slashes collapsed, then the
    // query. A path that begins with "http:" or "https:" is used as it stands.
    QUrl urlFor(const QString& path, const HttpQuery& query = {}) const;
    // Whether the token and the device id may go to this address: https to the API server only.
    bool isApiAddress(const QUrl& url) const;

    const HttpClientOptions& options() const { return m_options; }

private:
    struct Sent; // what one request carried, for the reply hook
    QCoro::Task<HttpReply> run(HttpRequest request, QString filePath, DownloadProgress progress);
    QCoro::Task<Sent> applyRequestHook(QNetworkRequest& request, bool toApi);
    QCoro::Task<void> applyReplyHook(const HttpReply& reply, const Sent& sent);
    QCoro::Task<void> applyErrorHook(const HttpFailure& failure, const Sent& sent);
    QCoro::Task<void> watchSignedOut(const HttpReply& reply, const Sent& sent);

    std::shared_ptr<SessionStore> m_store;
    HttpClientCallbacks m_callbacks;
    HttpClientOptions m_options;
    QUrl m_base;
    QNetworkAccessManager* m_network;
    std::optional<QString> m_hostName; // read once
    std::optional<QString> m_deviceId; // read once it can be
};

// The client over a session store, reporting the skew, the reachability and signed-out refusals to
// the three callbacks. httpClientProvider passes ones that feed clockSkewProvider,
// serverOnlineProvider and ServerGate::raise.
std::shared_ptr<HttpClient> buildHttpClient(std::shared_ptr<SessionStore> store,
                                            std::function<void(ClockSkew)> onSkew,
                                            std::function<void(bool, const QString&)> onReachable,
                                            std::function<void(const ServerRefusal&)> onSignedOut,
                                            HttpClientOptions options = {});

// Whether the API server answers: true at start and again after any reply below 500; false once a
// request failed by a connection error, a time-out, a failure of unknown kind or a 5xx and the
// server, asked once more at once, did not answer either (ServerReachability).
extern const StateProvider<bool> serverOnlineProvider;

// The run's one client, over sessionStoreProvider, feeding clockSkewProvider, serverOnlineProvider
// (through serverReachabilityProvider) and the server gate.
std::shared_ptr<HttpClient> buildProvidedHttpClient(Ref& ref);
extern const Provider<std::shared_ptr<HttpClient>> httpClientProvider;
