/*
 * Turns whatever a failed server call produced into one ServerRefusal worded for the cashier. The
 * from() that takes an exception pointer sorts by exception type: replies go to fromResponse(),
 * HTTP failures to the other from(), which itself goes to fromResponse() when the failure carries
 * a reply. fromResponse() picks the kind and default words by status, then lets the body's
 * message, read by serverMessage(), replace the detail. Refusals made without a reply have status
 * 0.
 */
#include "core/api/server_refusal.h"

#include "core/api/http_reply.h"
#include "core/api/network_failure.h"

#include "core/json_read/json_read.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace {

const QString kTryAgainDetail = QStringLiteral("Try again, and tell the owner if it keeps happening.");

} // namespace

// A body that is not an object converts to an empty one, so its message is undefined and the
// result is nullopt.
std::optional<QString> serverMessage(const QJsonValue& body) {
    const QJsonValue message = body.toObject().value(QLatin1String("message"));
    if (message.isUndefined() || message.isNull())
        return std::nullopt;
    QString text;
    if (message.isArray()) {
        QStringList lines;
        for (const QJsonValue& line : message.toArray())
            lines << asStr(line);
        text = lines.join(u'\n'); // as the server wrote them
    } else {
        text = asStr(message);
    }
    // Nothing to say (an empty list, a blank text): the caller's own words stand.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

QString refusalKindText(RefusalKind kind) {
    switch (kind) {
    case RefusalKind::offline:
        return QStringLiteral("RefusalKind.offline");
    case RefusalKind::serverError:
        return QStringLiteral("RefusalKind.serverError");
    case RefusalKind::signedOut:
        return QStringLiteral("RefusalKind.signedOut");
    case RefusalKind::notAllowed:
        return QStringLiteral("RefusalKind.notAllowed");
    case RefusalKind::tooFast:
        return QStringLiteral("RefusalKind.tooFast");
    case RefusalKind::refused:
        return QStringLiteral("RefusalKind.refused");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can point out a kind that lacks a case.
    return {};
}

// m_what is built from toString(), which reads m_title and m_detail, so it must stay declared
// after them in the class. It is stored because what() returns a pointer that has to live as long
// as the refusal.
ServerRefusal::ServerRefusal(RefusalKind kind, QString title, QString detail, int status)
    : m_kind(kind), m_title(std::move(title)), m_detail(std::move(detail)), m_status(status),
      m_what(toString().toUtf8()) {}

QString ServerRefusal::toString() const {
    return m_title + u' ' + m_detail;
}

ServerRefusal ServerRefusal::fromResponse(const HttpReply& reply) {
    const int status = reply.status;
    const std::optional<QString> message = serverMessage(reply.body);

    RefusalKind kind = RefusalKind::refused;
    QString title = QStringLiteral("The server said no.");
    QString detail = kTryAgainDetail;
    // A status that matches no branch, such as 404 or 409, stays refused with the general words
    // set above.
    if (status >= 500) {
        kind = RefusalKind::serverError;
        title = QStringLiteral("The server had a problem.");
        detail = QStringLiteral("Nothing was lost. Try again in a moment.");
    } else if (status == 401) {
        kind = RefusalKind::signedOut;
        title = QStringLiteral("Signed out.");
        detail = QStringLiteral("This session has ended. Sign in again.");
    } else if (status == 403) {
        kind = RefusalKind::notAllowed;
        title = QStringLiteral("Not allowed.");
        detail = QStringLiteral("This account may not do that.");
    } else if (status == 429) {
        kind = RefusalKind::tooFast;
        title = QStringLiteral("Too many attempts.");
        detail = QStringLiteral("Wait a moment, then try again.");
    }
    if (!message)
        return ServerRefusal(kind, title, detail, status);
    // A text is trimmed; a list's lines stay as the server wrote them.
    const bool listed = reply.body.toObject().value(QLatin1String("message")).isArray();
    // Only the detail comes from the server: a 403 with the message " No refunds " keeps the title
    // "Not allowed." and gets the detail "No refunds".
    return ServerRefusal(kind, title, listed ? *message : message->trimmed(), status);
}

ServerRefusal ServerRefusal::from(const HttpFailure& failure) {
    if (failure.reply())
        return fromResponse(*failure.reply());
    if (failure.kind() == HttpFailureKind::tooLarge)
        return ServerRefusal(RefusalKind::serverError, QStringLiteral("The server sent a bad answer."),
                             describeNetworkFailure(failure), 0);
    return ServerRefusal(RefusalKind::offline, QStringLiteral("Cannot reach the server."),
                         describeNetworkFailure(failure), 0);
}

ServerRefusal ServerRefusal::from(const std::exception_ptr& error) noexcept {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ServerRefusal& refusal) {
        // Already worded, so it passes through with its kind, title and status unchanged.
        return refusal;
    } catch (const HttpReply& reply) {
        return fromResponse(reply);
    } catch (const HttpFailure& failure) {
        return from(failure);
    } catch (const SocketFailure&) {
        return ServerRefusal(RefusalKind::offline, QStringLiteral("No internet connection."),
                             QStringLiteral("Check the network cable or the Wi-Fi, then try again."), 0);
    } catch (...) {
    }
    // Null pointers end here as well as exceptions of other types.
    return ServerRefusal(RefusalKind::refused, QStringLiteral("That did not work."), kTryAgainDetail, 0);
}
