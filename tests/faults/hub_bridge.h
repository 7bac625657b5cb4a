/*
 * Joins a till's SpoolLink and a hub's HubLink in one process, with no socket between them. A
 * submitted job goes out on one channel for the hub side, and the hub's ack returns on one of two
 * channels for the till side. Both links hold only a plain pointer to the bridge, and queued
 * deliveries point into it too, so the bridge must outlive them. Normal deliveries need a running
 * Qt event loop, while late answers wait on the World's timers.
 */
#pragma once

// The server between a till and its print hub, both in one test: the till's relay ("print:submit")
// reaches the hub's "print:job" and the hub's "print:ack" comes back to the till as
// "print:job:received" and "print:result". The hub can answer late.

#include "fault_till.h"

#include <QTimer>

namespace faults {

class HubBridge {
public:
    enum class Answers { normal, late };

    explicit HubBridge(World& world) : m_world(&world) {}

    // Read afresh at each step, so a test can flip it mid-scenario. Flipping it raises no event on
    // connection(); it shows only when a link is asked or a job or ack passes through.
    bool hubAlive = true;
    Answers answers = Answers::normal;
    std::chrono::milliseconds lateBy = 5000ms;
    // Job ids in order of submission, repeats included, and also those answered "none" because the
    // hub was down.
    QStringList submitted;

    BroadcastChannel<QJsonObject> received;
    BroadcastChannel<QJsonObject> results;
    BroadcastChannel<QJsonObject> fallbacks;
    BroadcastChannel<QJsonObject> jobs;

    // The till's side.
    class TillLink final : public SpoolLink {
    public:
        explicit TillLink(HubBridge& bridge) : m_bridge(&bridge) {}
        bool hubServesElsewhere() override { return m_bridge->hubAlive; }
        QCoro::Task<QString> submit(OrderedJson payload) override {
            // The queued lambda captures this pointer rather than the link, so it does not depend
            // on the link still existing.
            HubBridge* bridge = m_bridge;
            const QJsonObject job = payload.toValue().toObject();
            bridge->submitted.append(job.value(QStringLiteral("jobId")).toString());
            if (!bridge->hubAlive)
                co_return QStringLiteral("none");
            // The hub hears of it after the till has its answer, as over the server.
            QTimer::singleShot(0, [bridge, job] {
                // Checked again on delivery: a hub that goes down after the till was told "hub"
                // never sees the job.
                if (bridge->hubAlive)
                    bridge->jobs.add(job);
            });
            co_return QStringLiteral("hub");
        }
        BroadcastStream<QJsonObject> printReceived() override { return m_bridge->received.stream(); }
        BroadcastStream<QJsonObject> printResult() override { return m_bridge->results.stream(); }
        BroadcastStream<QJsonObject> printFallback() override { return m_bridge->fallbacks.stream(); }
        void announcePrintedHere(const QString&) override {}

    private:
        HubBridge* m_bridge;
    };

    // The hub's side.
    class HubSide final : public HubLink {
    public:
        explicit HubSide(HubBridge& bridge) : m_bridge(&bridge) {}
        bool isConnected() override { return m_bridge->hubAlive; }
        BroadcastStream<bool> connection() override { return m_up.stream(); }
        BroadcastStream<QJsonObject> jobs() override { return m_bridge->jobs.stream(); }
        BroadcastStream<QJsonObject> probeRequests() override { return m_probes.stream(); }
        BroadcastStream<QJsonObject> replaced() override { return m_replaced.stream(); }
        QCoro::Task<void> ack(QString jobId, bool ok, std::optional<QString>,
                              std::optional<QString> phase) override {
            m_bridge->answer(jobId, ok, phase.has_value());
            co_return;
        }
        void probeResult(std::optional<QString>, QString, std::optional<int>, int, QString, bool) override {}
        QCoro::Task<HubRegistration> registerHub(QString, QString, QString, QString) override {
            co_return HubRegistration{std::nullopt, true};
        }
        void unregisterHub(bool) override {}

    private:
        HubBridge* m_bridge;
        BroadcastChannel<bool> m_up;
        BroadcastChannel<QJsonObject> m_probes;
        BroadcastChannel<QJsonObject> m_replaced;
    };

    std::shared_ptr<SpoolLink> tillLink() { return std::make_shared<TillLink>(*this); }
    std::shared_ptr<HubLink> hubSide() { return std::make_shared<HubSide>(*this); }

private:
    // An ack with a phase, whatever its text, becomes {"jobId": "K1"} on received; one without
    // becomes {"jobId": "K1", "ok": true} on results. A hub already down answers nothing, but an
    // answer once scheduled is still delivered if the hub goes down afterwards.
    void answer(const QString& jobId, bool ok, bool receivedPhase) {
        if (!hubAlive)
            return;
        const QJsonObject payload =
            receivedPhase ? QJsonObject{{"jobId", jobId}} : QJsonObject{{"jobId", jobId}, {"ok", ok}};
        BroadcastChannel<QJsonObject>* channel = receivedPhase ? &received : &results;
        if (answers == Answers::late) {
            // The delay is fixed here, so changing lateBy later affects only subsequent acks.
            m_pending.push_back(m_world->timers.start(lateBy, [channel, payload] { channel->add(payload); }));
            return;
        }
        QTimer::singleShot(0, [channel, payload] { channel->add(payload); });
    }

    World* m_world;
    std::vector<std::unique_ptr<PendingTimer>> m_pending;
};

} // namespace faults
