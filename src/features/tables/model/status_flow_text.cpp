/*
 * Builds the status choices and the wording for setting one status on a whole KOT or on a whole
 * table. Each text is worked out from the order or session passed in, and nothing is kept between
 * calls. KOT texts count with the order's liveCount(); table texts count with the session's
 * itemCount() and pendingCount(). A status travels as its upper-case code and is turned into a
 * readable label only in the closing message of the table flow.
 */
#include "features/tables/model/status_flow_text.h"

#include "features/tables/model/item_status.h"

namespace {

const QString kCancelled = QStringLiteral("CANCELLED");

// Gives the noun alone, so the caller puts the number in front; zero takes the plural.
QString items(int count) {
    return count == 1 ? QStringLiteral("item") : QStringLiteral("items");
}

} // namespace

namespace KotStatusText {

QStringList options() {
    return {QStringLiteral("PREPARING"), QStringLiteral("READY"), QStringLiteral("SERVED")};
}

QString title(const SessionOrder& order) {
    return QStringLiteral("KOT ") + order.orderNumber;
}

QString subtitle(const SessionOrder& order) {
    // Read once so that the number and its noun agree.
    const int live = order.liveCount();
    return QStringLiteral("Applies to all ") + QString::number(live) + u' ' + items(live) +
           QStringLiteral(" on this ticket.");
}

QString cancelTitle(const SessionOrder& order) {
    return QStringLiteral("Cancel all ") + QString::number(order.liveCount()) + u'?';
}

QString cancelSubtitle(const SessionOrder& order) {
    return QStringLiteral("Every line on KOT ") + order.orderNumber +
           QStringLiteral(" comes off the bill and stops billing. The reason is kept for the owner.");
}

QString done(const SessionOrder& order) {
    return QStringLiteral("KOT ") + order.orderNumber + QStringLiteral(" updated.");
}

} // namespace KotStatusText

namespace SessionStatusText {

// The cashier is tested first because the permission is read through the optional, which must hold
// a value by then.
bool offered(const std::optional<PosSession>& cashier, const TableSession& session) {
    return cashier && cashier->canManageOrders() && !session.statusCounts().empty() &&
           session.itemCount() != 0;
}

QStringList options(const TableSession& session) {
    const std::vector<std::pair<QString, int>> counts = session.statusCounts();
    QStringList offered{QStringLiteral("PENDING"), QStringLiteral("PREPARING"), QStringLiteral("READY"),
                        QStringLiteral("SERVED")};
    // With READY as the sole status, PENDING, PREPARING and SERVED remain. With two READY and one
    // SERVED all four stay, since each would still change something.
    if (counts.size() == 1)
        offered.removeAll(counts.front().first);
    return offered;
}

QString wording(const TableSession& session) {
    return session.isMerged ? QStringLiteral("the shared bill") : session.name;
}

// A given reason replaces the whole text, even when it is an empty string.
QString subtitle(const TableSession& session, const std::optional<QString>& because) {
    if (because)
        return *because;
    const int count = session.itemCount();
    QString text = QStringLiteral("Every one of the ") + QString::number(count) + u' ' + items(count) +
                   QStringLiteral(" on ") + wording(session) +
                   QStringLiteral(" moves to whatever you pick. ");
    const int pending = session.pendingCount();
    // For three items on T4 with one pending, the middle sentence reads "1 is not served yet."; at
    // zero it is left out.
    if (pending >= 1)
        text += QString::number(pending) + (pending == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
                QStringLiteral(" not served yet. ");
    return text + QStringLiteral("Cancelled lines are left alone.");
}

QString cancelTitle(const TableSession& session) {
    return QStringLiteral("Cancel all ") + QString::number(session.itemCount()) + u'?';
}

QString cancelSubtitle(const TableSession& session) {
    return QStringLiteral("Every live line on ") + wording(session) +
           QStringLiteral(" comes off the bill and stops billing. The reason is kept for the owner.");
}

QString done(const QString& status) {
    // The match is exact and case-sensitive; other codes go through their label, lower-cased to
    // sit mid-sentence.
    if (status == kCancelled)
        return QStringLiteral("All items cancelled.");
    return QStringLiteral("All items marked ") + statusLabelFor(status).toLower() + u'.';
}

} // namespace SessionStatusText
