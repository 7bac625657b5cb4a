/*
 * Fetches the link behind a table's QR code and turns it into the grid of modules to draw.
 * loadTableQr posts the request and hands a successful body to QrPayload::fromResponse, which lets
 * through only web links. Errors from that path can go to qrFailureText for wording, and the
 * payload's url is what qrModules encodes.
 */
#include "features/tables/model/table_qr.h"

#include "core/api/api_constants.h"
#include "core/api/network_failure.h"
#include "core/json_read/json_read.h"

#include <QJsonObject>
#include <QUrl>

#include <qrcodegen.hpp>

#include <vector>

namespace {

const QString kRefused = QStringLiteral("Could not get a QR for this table.");

// An absent key reads as undefined and a JSON null as null; both count as not given.
bool missing(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Guests' phones open whatever the code holds: only a web address goes on a table.
bool isWebLink(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QString refusalText(const QJsonValue& body) {
    if (body.isObject()) {
        const QJsonValue message = body.toObject().value(QLatin1String("message"));
        if (!message.isUndefined())
            return asStr(message);
    }
    return kRefused;
}

} // namespace

// m_message is declared before m_what, so it is already set when the bytes are made from it.
// Keeping those bytes as a member keeps the pointer from what() valid as long as the exception
// lives.
QrLoadFailure::QrLoadFailure(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

std::optional<QrPayload> QrPayload::fromResponse(const QJsonValue& body) {
    if (!body.isObject())
        return std::nullopt;
    const QJsonValue data = body.toObject().value(QLatin1String("data"));
    if (missing(data))
        return std::nullopt;
    if (!data.isObject())
        throw QrLoadFailure(QStringLiteral("The QR reply's \"data\" is not an object."));
    const QJsonObject fields = data.toObject();
    const QJsonValue url = fields.value(QLatin1String("url"));
    const QJsonValue tableName = fields.value(QLatin1String("tableName"));
    if (!missing(url) && !url.isString())
        throw QrLoadFailure(QStringLiteral("The QR reply's \"url\" is not a text."));
    if (!missing(tableName) && !tableName.isString())
        throw QrLoadFailure(QStringLiteral("The QR reply's \"tableName\" is not a text."));
    // A missing url becomes an empty string here, so missing and empty both end as no payload
    // rather than an error.
    const QString link = url.toString();
    if (link.isEmpty() || !isWebLink(link))
        return std::nullopt;
    return QrPayload{link, missing(tableName) ? QStringLiteral("Table") : tableName.toString()};
}

// The client and the id are taken by value, so the coroutine owns them while it waits for the
// reply.
QCoro::Task<std::optional<QrPayload>> loadTableQr(std::shared_ptr<HttpClient> client, QString tableId,
                                                  bool newCode) {
    const QString path = (newCode ? QStringLiteral("/pos-qr/reprint/") : QStringLiteral("/pos-qr/print/")) +
                         ApiConstants::pathSegment(tableId);
    QCoro::Task<HttpReply> posting = client->post(path);
    const HttpReply reply = co_await std::move(posting);
    if (!reply.isSuccess())
        throw QrLoadFailure(refusalText(reply.body));
    co_return QrPayload::fromResponse(reply.body);
}

QString qrFailureText(const std::exception_ptr& error) {
    QString text;
    try {
        // Needs a non-null pointer. The handlers run from the particular types to std::exception,
        // which would otherwise catch QrLoadFailure first.
        std::rethrow_exception(error);
    } catch (const QrLoadFailure& failure) {
        text = failure.message();
    } catch (const HttpFailure& failure) {
        text = failure.message();
    } catch (const std::exception& failure) {
        text = QString::fromUtf8(failure.what());
    } catch (...) {
        text = kRefused;
    }
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    // 11 is the length of "Exception: " with its space, so "Exception: No link" becomes "No link".
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

QList<QList<bool>> qrModules(const QString& link) {
    const QByteArray utf8 = link.toUtf8();
    const std::vector<std::uint8_t> data(utf8.begin(), utf8.end());
    // Byte mode carries the UTF-8 as it is, whatever characters the link holds.
    std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(data)};
    try {
        // Level L exactly: no boosting to a higher level at the same version.
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
            segments, qrcodegen::QrCode::Ecc::LOW, qrcodegen::QrCode::MIN_VERSION,
            qrcodegen::QrCode::MAX_VERSION, -1, false);
        // The side follows from the version, 4 times it plus 17: 21 modules for version 1, 177 for
        // version 40.
        const int n = code.getSize();
        QList<QList<bool>> rows;
        rows.reserve(n);
        for (int y = 0; y < n; ++y) {
            QList<bool> row(n);
            // getModule takes the column first, while the result is indexed by row first.
            for (int x = 0; x < n; ++x)
                row[x] = code.getModule(x, y);
            rows.append(row);
        }
        return rows;
    } catch (const qrcodegen::data_too_long&) {
        return {};
    }
}
