#pragma once

// A table's customer QR code: the link the server issues for the table, fetched as it stands or
// issued anew (the old one then stops working), and the module grid the screen draws from it.

#include "core/api/http_client.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

struct QrPayload {
    QString url; // an http or https address, never empty
    QString tableName;

    // A payload when the body's "data" holds a non-empty "url" that is an http or https address
    // ("tableName" is "Table" when missing); otherwise none. A "data", "url" or "tableName" of the
    // wrong kind throws QrLoadFailure.
    static std::optional<QrPayload> fromResponse(const QJsonValue& body);

    friend bool operator==(const QrPayload&, const QrPayload&) = default;
};

// Why a QR could not be had, worded for the panel.
class QrLoadFailure : public std::exception {
public:
    explicit QrLoadFailure(QString message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// POSTs "/pos-qr/print/<id>", or "/pos-qr/reprint/<id>" for a new code. A refusal throws
// QrLoadFailure with the reply's "message" or "Could not get a QR for this table."; the client's own
// failures pass through. None when the reply holds no usable link.
QCoro::Task<std::optional<QrPayload>> loadTableQr(std::shared_ptr<HttpClient> client, QString tableId,
                                                  bool newCode);

// The text the panel shows for a failed load: the refusal's words, the client's description, or the
// error's own text, without a leading "Exception: ".
QString qrFailureText(const std::exception_ptr& error);

// The modules of the link's code, row by row (true is dark): level L exactly, the smallest version
// that holds it, no quiet zone. Empty when the link is too long for any version.
QList<QList<bool>> qrModules(const QString& link);
