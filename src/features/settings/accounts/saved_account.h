#pragma once

#include <QJsonObject>
#include <QString>

// A cashier this till remembers, as the sign-in screen and the account picker show it.
struct SavedAccount {
    QString username;
    QString name;

    // One entry of the stored list; a missing field reads as "".
    static SavedAccount fromJson(const QJsonObject& json);

    // One or two upper-case letters for the avatar: first and last word of the name, "?" for none.
    QString initials() const;

    bool operator==(const SavedAccount&) const = default;
};
