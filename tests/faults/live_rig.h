#pragma once

// The fake server of the fault scenarios that run on the live socket: started with the demo cashier
// signed in, set back before each scenario, and what a scenario reads of its print ledger (also for
// a scenario with a server of its own).

#include "core/socket/socket_test_kit.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace faults {

inline const QString kLiveRestaurant = QStringLiteral("rst-saffron-lane");

// The tickets on the fake server's print ledger.
inline QJsonArray printLedger(FakeServer& server) {
    return server.control("GET", "/printing/state")["ledger"].toArray();
}
// At least `count` tickets on the ledger, each in a status `settled` accepts.
template <typename Settled> bool ledgerSettled(FakeServer& server, int count, Settled settled) {
    const QJsonArray tickets = printLedger(server);
    if (tickets.size() < count)
        return false;
    for (const QJsonValue& t : tickets) {
        if (!settled(t["status"].toString()))
            return false;
    }
    return true;
}
inline bool ledgerPrinted(FakeServer& server, int count) {
    return ledgerSettled(server, count,
                         [](const QString& status) { return status == QLatin1String("PRINTED"); });
}

class LiveServer {
public:
    bool start() {
        m_token = socket_test::startSignedIn(server);
        return !m_token.isEmpty();
    }
    // Back as it started, answering the print events; with `ledger` false it keeps no ledger for
    // the tickets a till puts on it, so the till's spool prints them.
    bool reset(bool ledger) {
        if (!server.reset())
            return false;
        const QJsonValue create =
            ledger ? QJsonValue(QJsonValue::Undefined) : QJsonValue(QJsonObject{{"ok", false}});
        if (!server.setAck(QStringLiteral("print:ticket:create"), create))
            return false;
        socket_test::answerPrintEvents(server);
        return true;
    }
    // A till's live socket on the server, connected; null when it did not connect.
    std::shared_ptr<PosSocket> socket() const { return socket_test::liveSocket(m_token, kLiveRestaurant); }
    const QString& token() const { return m_token; }

    QJsonArray ledger() { return printLedger(server); }
    bool allPrinted(int count) { return ledgerPrinted(server, count); }

    FakeServer server;

private:
    QString m_token;
};

} // namespace faults
