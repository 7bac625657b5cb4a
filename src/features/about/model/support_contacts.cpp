/*
 * Builds the rows for reaching support from three build settings, giving each a text to show, a
 * text to copy and a link to open. The telephone row gets its link from chatLinkFor().
 */
#include "features/about/model/support_contacts.h"

QUrl chatLinkFor(const QString& phone) {
    // Spaces, dashes and the plus sign drop out: "+12 34-5" becomes "12345".
    QString digits;
    for (const QChar c : phone)
        if (c.isDigit())
            digits += c;
    return QUrl(QStringLiteral("https://wa.me/") + digits);
}

QList<SupportContact> supportContacts() {
    const QString phone = QStringLiteral(KELVANE_SUPPORT_PHONE);
    const QString email = QStringLiteral(KELVANE_SUPPORT_EMAIL);
    const QUrl website(QStringLiteral(KELVANE_SUPPORT_WEBSITE));
    return {
        {QStringLiteral("call"), phone, QStringLiteral("Call or WhatsApp"), phone, chatLinkFor(phone)},
        {QStringLiteral("mail"), email, QStringLiteral("Email"), email,
         QUrl(QStringLiteral("mailto:") + email)},
        {QStringLiteral("language"), website.host(), QStringLiteral("Website"), website.toString(), website},
    };
}
