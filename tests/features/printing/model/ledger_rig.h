/*
 * Runs the ticket executor with both ends in the test's hands. A test builds a LedgerTill, calls
 * start(), pushes JSON with deliver() or cancel(), moves time with pass() and then reads what came
 * back from the link's reports or the print log. The till owns the container and what it runs on:
 * links, timers, clock and store. restart() swaps the container and the ledger link but keeps the
 * store, so whatever was saved there meets a new run.
 */
#pragma once

// The ledger side of a till over a fake live socket: deliveries and cancels pushed by hand, the
// summary answer set by hand, every report recorded. Printers are FakePrinters on loopback, timers
// hand-moved and the clock fixed, the preference store in memory and kept across a restart.

#include "print_service_rig.h"

#include "features/printing/model/ledger.h"
#include "features/printing/model/ticket_executor.h"

#include <QTest>

class FakeLedgerLink final : public LedgerLink {
public:
    // The arguments of one report call, kept in call order. The printed areas become a plain
    // string list for easy comparison, while the failed ones stay as the JSON that was sent.
    struct Report {
        QString id;
        QStringList printed;
        QJsonObject failed;
        std::optional<QString> via;
        bool done = false;
        bool refused = false;
    };

    BroadcastChannel<bool> up;
    BroadcastChannel<QJsonObject> deliveries;
    BroadcastChannel<QJsonObject> cancels;
    BroadcastChannel<QJsonObject> changes;
    // Empty until a test sets it, and summary() then answers with no value. It stays after being
    // given, so later calls get the same answer.
    std::optional<QJsonObject> answer;
    // Counts the calls to summary(), including those that got no answer.
    int asked = 0;
    QList<Report> reports;

    BroadcastStream<bool> connection() override { return up.stream(); }
    BroadcastStream<QJsonObject> tickets() override { return deliveries.stream(); }
    BroadcastStream<QJsonObject> ticketCancels() override { return cancels.stream(); }
    BroadcastStream<QJsonObject> ledgerChanged() override { return changes.stream(); }
    QCoro::Task<std::optional<QJsonObject>> summary() override {
        ++asked;
        std::optional<QJsonObject> given = answer;
        co_return given;
    }
    QCoro::Task<void> report(QString id, QJsonArray printedAreas, QJsonObject failedAreas,
                             std::optional<QString> via, bool done, bool refused) override {
        QStringList printed;
        for (const QJsonValue& key : printedAreas)
            printed.append(key.toString());
        reports.append(Report{id, printed, failedAreas, via, done, refused});
        co_return;
    }
};

class LedgerTill {
public:
    explicit LedgerTill(QList<PosPrinter> printers, std::vector<Override> extra = {})
        : m_printers(std::move(printers)), m_extra(std::move(extra)), m_platform(platformWith(m_store)) {
        // The clock is fixed before the container exists, so nothing built in it can read the real
        // time.
        AppClock::setForTest(SpoolRig::start());
        makeContainer();
    }
    ~LedgerTill() {
        // The container goes while the clock is still fixed and the timers, links and store are
        // still alive.
        container.reset();
        AppClock::reset();
    }

    // A new run over the same preference store.
    void restart() {
        // The old run ends before the new one starts, so two executors do not share the store. The
        // new link begins with no reports and no answer, so read link again after a restart; the
        // clock, timers and spool link carry on.
        container.reset();
        link = std::make_shared<FakeLedgerLink>();
        makeContainer();
    }

    TicketExecutor& executor() { return container->notifier(ticketExecutorProvider); }
    // Reading the provider is what brings the executor up; its value is not needed here.
    void start() { container->read(ticketExecutorProvider); }
    void deliver(const QJsonObject& payload) { link->deliveries.add(payload); }
    void cancel(const QString& id) { link->cancels.add(QJsonObject{{"id", id}}); }

    // Moves the clock and the timers on together, a second at a time, letting sends finish between.
    void pass(std::chrono::milliseconds total) {
        using namespace std::chrono_literals;
        for (std::chrono::milliseconds gone = 0ms; gone < total; gone += 1000ms) {
            // The last step is whatever remains: 2500 ms goes as 1000, 1000 and 500, and zero
            // moves nothing.
            const auto step = std::min(1000ms, total - gone);
            AppClock::advance(step);
            timers.advance(step);
            // Sends to the fake printers use real sockets, so the event loop needs a little real
            // time between the steps.
            QTest::qWait(5);
        }
    }

    QStringList logged(const QString& tag) {
        QStringList found;
        const auto& entries = container->read(printLogProvider);
        // The log holds its newest entry first; walking it backwards gives the messages oldest
        // first.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->tag == tag)
                found.append(it->message);
        }
        return found;
    }

    PreferenceStore& store() { return *m_store; }

    std::shared_ptr<FakeLedgerLink> link = std::make_shared<FakeLedgerLink>();
    std::shared_ptr<FakeSpoolLink> spoolLink = std::make_shared<FakeSpoolLink>();
    ManualTimerSource timers;
    std::unique_ptr<ProviderContainer> container;

private:
    static Platform platformWith(std::shared_ptr<PreferenceStore> store) {
        Platform platform;
        platform.preferenceStore = std::move(store);
        return platform;
    }

    void makeContainer() {
        std::vector<Override> overrides{
            ledgerLinkProvider.overrideWithValue(std::shared_ptr<LedgerLink>(link)),
            spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(spoolLink)),
            printersProvider.overrideWithValue(m_printers),
            kotSettingsProvider.overrideWithValue(KotSettings{}),
            posSocketProvider.overrideWithValue(offlineSocket()),
        };
        // Extra overrides are copied, not moved, because restart() builds the container from them
        // again. HubTill brings its hub link in this way.
        overrides.insert(overrides.end(), m_extra.begin(), m_extra.end());
        container = std::make_unique<ProviderContainer>(std::move(overrides), &timers);
        // The session is set on the finished container, before a test calls start(), so the
        // executor comes up with a cashier and restaurant in place.
        PosSession session;
        session.name = QStringLiteral("Asha Rai");
        session.restaurantId = QStringLiteral("rst-saffron-lane");
        container->set(sessionProvider, session);
    }

    QList<PosPrinter> m_printers;
    std::vector<Override> m_extra;
    LogCapture m_log;
    // Must stay declared before m_platform, whose initialiser uses it; members are initialised in
    // the order they are declared.
    std::shared_ptr<PreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    ScopedPlatform m_platform;
};
