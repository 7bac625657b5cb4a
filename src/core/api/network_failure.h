#pragma once

#include "core/api/http_reply.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

// How a request of the HTTP client failed.
enum class HttpFailureKind {
    connection,     // the connection could not be made
    connectTimeout, // no connection within the connect time-out
    sendTimeout,    // the request stopped going out for longer than the send time-out
    receiveTimeout, // the answer stopped coming in for longer than the receive time-out
    nameLookup,     // the server's name did not resolve
    tls,            // the secure connection failed (a refused certificate, a failed handshake)
    cancelled,      // the caller cancelled it
    badStatus,      // a reply of status 500 or above, or one without a status; carries the reply
    tooLarge,       // the answer's body was larger than the request takes; the rest was not read
    unknown,        // anything else; its text tells more
};

// The HTTP client's error: every transport failure and every reply of status 500 or above.
class HttpFailure : public std::exception {
public:
    HttpFailure(HttpFailureKind kind, QString message, QString errorText = {});
    // A reply the client does not hand back (status 500 or above, or none).
    explicit HttpFailure(HttpReply reply);

    HttpFailureKind kind() const { return m_kind; }
    // The client's own words, e.g. "GET /pos-tables/all: the receive time-out ran out".
    const QString& message() const { return m_message; }
    // The text of the underlying network error, when there was one.
    const QString& errorText() const { return m_errorText; }
    const std::optional<HttpReply>& reply() const { return m_reply; }
    int status() const { return m_reply ? m_reply->status : 0; }
    // The status of an answer whose body the client did not take whole (too large, or cut short
    // after its headers); 0 when no status came. The caller learns what the server decided.
    int answeredStatus() const { return m_answeredStatus; }
    void setAnsweredStatus(int status) { m_answeredStatus = status; }
    // A download that this computer's disk refused, not a fault of the server or the network.
    bool isLocalWrite() const { return m_localWrite; }
    void markLocalWrite() { m_localWrite = true; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    HttpFailureKind m_kind;
    QString m_message;
    QString m_errorText;
    std::optional<HttpReply> m_reply;
    QByteArray m_what;
    int m_answeredStatus = 0;
    bool m_localWrite = false;
};

// A socket failure or a time-out raised outside the HTTP client (the live socket, a printer link);
// ServerRefusal::from words it as a lost connection.
class SocketFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user text for a failure of the HTTP client.
QString describeNetworkFailure(const HttpFailure& failure);

// Whether the failure is a failed secure connection, the sign of a clock that is far off.
bool looksLikeTls(const HttpFailure& failure);

// Whether the server may have carried the request out all the same: its answer stalled or was lost
// after the request went out (a send or receive time-out, the link closed while waiting, an answer
// too large or cut short, unless its status was a refusal below 500), or the server failed with a
// 5xx. A connection never made was not.
bool mayHaveBeenCarriedOut(const HttpFailure& failure);

// Whether the failure means the server could not be reached: a connection error, any time-out, a
// failure of unknown kind or a reply of status 500 or above. A refused certificate, a cancelled request
// and a reply without a status do not count.
bool isUnreachableFailure(const HttpFailure& failure);
