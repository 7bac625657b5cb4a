#pragma once

// The drawer's figures as the server sends them: the day book, the closed shifts, the accounts, heads
// and parties that money moves between, and the settled bill behind a sale. Every field reads with a
// default; only a nested name that is not an object makes a settled bill (or one of its orders or
// lines) unreadable.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A drawer reply that cannot be read: a body or "data" of the wrong kind, a nested name that is not
// an object.
class DrawerReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One note value and how many of it were counted.
struct NoteCount {
    int note = 0;
    int count = 0;

    bool operator==(const NoteCount&) const = default;
};
using NoteCounts = QList<NoteCount>;

// The counted notes of a close: an object of note value to count. A key that is not a whole number
// above 0, or a count that is not above 0, is left out; anything but an object gives no notes. Qt's
// JSON object does not keep the server's key order, so the notes come largest first, as a count
// sheet lists them.
NoteCounts notesFromJson(const QJsonValue& value);

struct DrawerEntry {
    std::optional<QString> partyName;
    QString type;
    std::optional<QString> category;
    QString particular;
    double amount = 0; // signed: money out is negative
    double balanceAfter = 0;
    QDateTime at; // the time of reading when the server sent none or a bad one
    std::optional<QString> source;
    std::optional<QString> sessionId;
    std::optional<QString> tableName;

    // A settled bill that can be opened.
    bool isLinkableSale() const;
    // The head, trimmed; none when it is blank or only repeats the type.
    std::optional<QString> categoryLabel() const;

    static DrawerEntry fromJson(const QJsonObject& json);

    bool operator==(const DrawerEntry&) const = default;
};

struct DrawerLedger {
    QString status;
    QString accountName = QStringLiteral("Cash");
    double opening = 0;
    double cashIn = 0;
    double cashOut = 0;
    double expected = 0;
    std::optional<double> counted;
    std::optional<double> variance;
    std::optional<QString> openedByName;
    std::optional<QDateTime> openedAt;
    std::optional<QString> closedByName;
    QList<DrawerEntry> entries;

    bool isOpen() const { return status == QLatin1String("OPEN"); }

    // "session" that is not an object reads as missing.
    static DrawerLedger fromJson(const QJsonObject& json);

    bool operator==(const DrawerLedger&) const = default;
};

struct DrawerShift {
    QString id;
    double openingFloat = 0;
    double expected = 0;
    double counted = 0;
    double variance = 0;
    QDateTime openedAt; // the time of reading when the server sent none or a bad one
    std::optional<QDateTime> closedAt;
    std::optional<QString> openedByName;
    std::optional<QString> closedByName;
    std::optional<double> openedShortBy;
    NoteCounts countedNotes;

    bool openedUneven() const;

    static DrawerShift fromJson(const QJsonObject& json);

    bool operator==(const DrawerShift&) const = default;
};

struct CashBankAccount {
    QString id;
    QString name;
    double balance = 0; // "balance", or "currentBalance" when "balance" is null or missing

    static CashBankAccount fromJson(const QJsonObject& json);

    bool operator==(const CashBankAccount&) const = default;
};

// An income or expense head.
struct FinanceAccount {
    QString id;
    QString name;
    QString type;
    std::optional<QString> group;

    static FinanceAccount fromJson(const QJsonObject& json);

    bool operator==(const FinanceAccount&) const = default;
};

struct FinanceParty {
    QString id;
    QString name;
    QString type = QStringLiteral("CUSTOMER");
    std::optional<QString> phone;
    std::optional<QString> designation;

    static FinanceParty fromJson(const QJsonObject& json);

    bool operator==(const FinanceParty&) const = default;
};

struct PastPayment {
    QString method;
    double amount = 0;

    bool operator==(const PastPayment&) const = default;
};

// Throws DrawerReplyError when "menuItem" or "variant" holds something other than an object.
struct PastLine {
    QString name = QStringLiteral("Item");
    std::optional<QString> variant;
    int quantity = 1;
    double price = 0; // the line's amount
    QStringList modifiers;
    std::optional<QString> note;
    bool complimentary = false;
    bool cancelled = false;

    static PastLine fromJson(const QJsonObject& json);

    bool operator==(const PastLine&) const = default;
};

// Throws DrawerReplyError when "staff" holds something other than an object.
struct PastOrder {
    QString orderNumber;
    QList<PastLine> items;
    std::optional<QString> staffName;
    QList<PastPayment> payments;

    static PastOrder fromJson(const QJsonObject& json);

    bool operator==(const PastOrder&) const = default;
};

// A settled bill. Throws DrawerReplyError when "table", "closedBy" or "customer" holds something other
// than an object.
struct PastSession {
    std::optional<QString> tableName;
    std::optional<qint64> guestCount;
    std::optional<QDateTime> closedAt;
    std::optional<QString> closedByName;
    std::optional<QString> customerName;
    std::optional<QString> orderType;
    QList<PastOrder> orders;

    // What the guest was charged: the lines neither cancelled nor complimentary (a free line prints
    // "FREE" and counts as nothing).
    double total() const;
    double paid() const;
    // One pair per method, in the order each was first met.
    QList<PastPayment> payments() const;

    static PastSession fromJson(const QJsonObject& json);

    bool operator==(const PastSession&) const = default;
};
