#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// One way to reach the maker's support, as the about box lists it.
struct SupportContact {
    QString icon;    // a glyph name
    QString shown;   // what the row shows
    QString caption; // the line under it
    QString copied;  // what "Copy" puts on the clipboard
    QUrl link;       // what a tap on the row opens
};

// The telephone, e-mail and web-site rows, from the settings of the build (KELVANE_SUPPORT_PHONE,
// KELVANE_SUPPORT_EMAIL, KELVANE_SUPPORT_WEBSITE).
QList<SupportContact> supportContacts();

// The messaging service's chat link for a telephone number: its digits after "https://wa.me/".
QUrl chatLinkFor(const QString& phone);
