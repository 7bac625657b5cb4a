#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

struct HttpReply;
class HttpFailure;
class QJsonValue;

// A reply body's "message": a text as it is, a list one line an item; none when there is none or it
// says nothing (blank).
std::optional<QString> serverMessage(const QJsonValue& body);

enum class RefusalKind { offline, serverError, signedOut, notAllowed, tooFast, refused };

// "RefusalKind." and the value's name.
QString refusalKindText(RefusalKind kind);

// The one error a failed server call reaches a screen as: a kind for callers to react to, a short
// headline and one line of detail for the cashier (shown unchanged), and the HTTP status (0 without a
// reply). Screens stay silent for signedOut: the root screen signs the till out.
class ServerRefusal : public std::exception {
public:
    ServerRefusal(RefusalKind kind, QString title, QString detail, int status = 0);

    RefusalKind kind() const { return m_kind; }
    const QString& title() const { return m_title; }
    const QString& detail() const { return m_detail; }
    int status() const { return m_status; }

    // The title, one space and the detail.
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

    // The refusal a reply stands for, by its status and its body's "message" (any status; callers use
    // it on replies that were not 2xx).
    static ServerRefusal fromResponse(const HttpReply& reply);
    // Whatever a call threw, worded for the cashier. Never fails.
    static ServerRefusal from(const std::exception_ptr& error) noexcept;
    static ServerRefusal from(const HttpFailure& failure);

    friend bool operator==(const ServerRefusal& a, const ServerRefusal& b) {
        return a.m_kind == b.m_kind && a.m_title == b.m_title && a.m_detail == b.m_detail &&
               a.m_status == b.m_status;
    }

private:
    RefusalKind m_kind;
    QString m_title;
    QString m_detail;
    int m_status;
    QByteArray m_what;
};
