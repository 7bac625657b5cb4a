#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// One reply of the server as the HTTP client hands it back: every status below 500 reaches the
// caller like this, and a 5xx travels inside the client's HttpFailure.
struct HttpReply {
    int status = 0; // 0 when the reply had none
    QString method; // "GET", "POST", ...
    QString path;   // the request path as the caller gave it
    QUrl url;       // where the request went
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray bytes; // the body as it came
    QJsonValue body;  // the body decoded from JSON; undefined when it is empty or not JSON

    bool isSuccess() const { return status >= 200 && status < 300; }
    // The value of a header, whatever the case of its name; empty when the reply has none.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// Any JSON value, not only the objects and lists QJsonDocument takes; undefined for anything else.
QJsonValue decodeJsonBody(const QByteArray& bytes);
