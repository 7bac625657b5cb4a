#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// The signed-in cashier and the restaurant, as the server's ping reply describes them. Immutable:
// a new sign-in or restore yields a new value.
struct PosSession {
    QString name;
    QString username;
    std::optional<QString> roleKind;
    QStringList permissions;
    QString restaurantId;
    QString restaurantName;
    QString currency;
    QString address;
    QString taxRegistrationNumber;
    QString loyaltyName = QStringLiteral("Points");
    bool enableTableService = false;
    bool enableTakeaway = false;
    bool askGuestCount = false;
    bool taxEnabled = false;
    QString taxName = QStringLiteral("Tax");
    double taxPercent = 0; // 13 means 13 %
    bool taxInclusive = false;
    bool taxApplyAll = false;

    // Reads the reply's "data" object when there is one, else the reply itself. Never fails: a
    // missing or mistyped member reads as its default.
    static PosSession fromPing(const QJsonObject& reply);

    // Whether the session may use the till at all.
    bool isCashier() const;
    bool canSettle() const;
    bool mayUseTill() const;

    // Guards of single actions; "*" grants each of them.
    bool canSeeTables() const;
    bool canManageOrders() const;
    bool canManagePrinters() const;
    bool canCancelItems() const;
    bool canManageTableSessions() const;
    bool canCompItems() const;
    bool canOpenDrawer() const;
    bool canSeeDrawer() const;

    bool operator==(const PosSession&) const = default;
};

// The word a cashier reads for a known role kind ("WAITER" is "Waiter"), in any case; none for a kind
// the till does not know.
std::optional<QString> roleWord(const std::optional<QString>& roleKind);

enum class LoginRefusal { badCredentials, network, notCashier, cannotSettle };

// The one error of sign-in and PIN checks; `message` is shown to the cashier as it is.
class LoginFailure : public std::exception {
public:
    LoginFailure(LoginRefusal reason, QString message);

    LoginRefusal reason;
    QString message;

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};
