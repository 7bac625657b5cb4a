/*
 * Turns a failed request into an error object and answers four questions about it: what to tell
 * the user, whether TLS was the cause, whether the server may have acted on the request, and
 * whether the server was out of reach. Each answer is chosen mainly by the failure's kind. Only
 * the unknown kind is judged by its text, through helpers shared by the user message and the TLS
 * check, so those two agree on what counts as a TLS failure.
 */
#include "core/api/network_failure.h"

namespace {

const QString kSlowText = QStringLiteral(
    "The server is taking too long to answer. The network here is slow or dropping - try again in a moment.");
const QString kTlsText = QStringLiteral("The secure connection failed. Check this machine's date and time "
                                        "are correct in Windows, then try again.");
const QString kCancelledText = QStringLiteral("The request was cancelled. Try again.");
const QString kNoConnectionText = QStringLiteral("Cannot reach the server. Check this machine is online.");
const QString kNameLookupText =
    QStringLiteral("Cannot find the server by name. Check this machine's DNS or internet connection.");
const QString kTooLargeText =
    QStringLiteral("The server's answer was far too large, so the till stopped "
                   "reading it. Try again, and tell the manager if it keeps happening.");
const QString kOtherText = QStringLiteral("Could not talk to the server. Try again, and if it keeps "
                                          "happening check this machine's internet connection.");

// The underlying error's text, else the client's own, lower-cased.
QString searchedText(const HttpFailure& failure) {
    const QString& text = failure.errorText().isEmpty() ? failure.message() : failure.errorText();
    return text.toLower();
}

// Expects text already lower-cased, as searchedText returns it, because these searches are
// case-sensitive.
bool mentionsTls(const QString& text) {
    return text.contains(QLatin1String("handshake")) || text.contains(QLatin1String("certificate")) ||
           text.contains(QLatin1String("tls")) || text.contains(QLatin1String("ssl"));
}

QString badStatusMessage(const HttpReply& reply) {
    return reply.method + u' ' + reply.path + QStringLiteral(": status ") +
           (reply.status > 0 ? QString::number(reply.status) : QStringLiteral("missing"));
}

} // namespace

HttpFailure::HttpFailure(HttpFailureKind kind, QString message, QString errorText)
    : m_kind(kind), m_message(std::move(message)), m_errorText(std::move(errorText)),
      m_what(m_message.toUtf8()) {}

// Members are initialised in the order the class declares them, so the message is built from the
// reply before the reply is moved into m_reply. Declaring m_reply ahead of m_message would build
// the message from a moved-from reply.
HttpFailure::HttpFailure(HttpReply reply)
    : m_kind(HttpFailureKind::badStatus), m_message(badStatusMessage(reply)), m_reply(std::move(reply)),
      m_what(m_message.toUtf8()) {}

QString describeNetworkFailure(const HttpFailure& failure) {
    switch (failure.kind()) {
    case HttpFailureKind::connectTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
        return kSlowText;
    case HttpFailureKind::tls:
        return kTlsText;
    case HttpFailureKind::badStatus: {
        QString text = QStringLiteral("The server had a problem");
        // Status 503 gives "The server had a problem (error 503). Try again in a moment."; a reply
        // without a status leaves the bracketed part out.
        if (failure.status() > 0)
            text += QStringLiteral(" (error ") + QString::number(failure.status()) + u')';
        return text + QStringLiteral(". Try again in a moment.");
    }
    case HttpFailureKind::cancelled:
        return kCancelledText;
    case HttpFailureKind::connection:
        return kNoConnectionText;
    case HttpFailureKind::nameLookup:
        return kNameLookupText;
    case HttpFailureKind::tooLarge:
        return kTooLargeText;
    case HttpFailureKind::unknown:
        break;
    }
    // Only the unknown kind gets this far. TLS words are looked for first, so a text that mentions
    // both a certificate and a host lookup gets the TLS advice.
    const QString text = searchedText(failure);
    if (mentionsTls(text))
        return kTlsText;
    if (text.contains(QLatin1String("host lookup")) || text.contains(QLatin1String("no address")))
        return kNameLookupText;
    return kOtherText;
}

bool looksLikeTls(const HttpFailure& failure) {
    switch (failure.kind()) {
    case HttpFailureKind::tls:
        return true;
    case HttpFailureKind::unknown:
        return mentionsTls(searchedText(failure));
    default:
        return false;
    }
}

bool mayHaveBeenCarriedOut(const HttpFailure& failure) {
    // A refusal whose body then went wrong still said that nothing was done.
    if (failure.answeredStatus() >= 400 && failure.answeredStatus() < 500)
        return false;
    // A tooLarge failure answered with 200 reaches this switch and returns true; the same failure
    // answered with 404 has already returned false above.
    switch (failure.kind()) {
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::unknown:
    case HttpFailureKind::tooLarge:
        return true;
    case HttpFailureKind::badStatus:
        // A reply without a status has status 0 here, so it gives false.
        return failure.status() >= 500;
    default:
        return false;
    }
}

bool isUnreachableFailure(const HttpFailure& failure) {
    switch (failure.kind()) {
    case HttpFailureKind::connection:
    case HttpFailureKind::connectTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::nameLookup:
    case HttpFailureKind::unknown:
        return true;
    case HttpFailureKind::badStatus:
        return failure.status() >= 500;
    case HttpFailureKind::tls:
    case HttpFailureKind::cancelled:
    case HttpFailureKind::tooLarge: // it answered
        return false;
    }
    return false;
}
