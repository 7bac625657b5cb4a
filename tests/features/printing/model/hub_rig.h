#pragma once

// The hub side of a till over a fake live socket: jobs, probe requests and replacements pushed by
// hand, every acknowledgement, probe result and (un)registration recorded, the registration's answer
// set by hand. Printers are FakePrinters on loopback, timers hand-moved and the clock fixed.

#include "ledger_rig.h"

#include "features/printing/model/hub_printer.h"

class FakeHubLink final : public HubLink {
public:
    struct Ack {
        QString jobId;
        bool ok = false;
        std::optional<QString> error;
        std::optional<QString> phase;
    };
    struct Probe {
        std::optional<QString> error;
        QString ip;
        std::optional<int> latencyMs;
        int port = 0;
        QString probeId;
        bool reachable = false;
    };

    bool connected = true;
    BroadcastChannel<bool> up;
    BroadcastChannel<QJsonObject> jobChannel;
    BroadcastChannel<QJsonObject> probeChannel;
    BroadcastChannel<QJsonObject> replacedChannel;
    QList<Ack> acks;
    QList<Probe> probes;
    HubRegistration registration{std::nullopt, true};
    QStringList registered;   // "id ip label platform" of each registration
    QList<bool> unregistered; // the "forget" of each
    // While set, a "received" acknowledgement waits until it is released.
    std::optional<OneShot<void>> receivedGate;

    bool isConnected() override { return connected; }
    BroadcastStream<bool> connection() override { return up.stream(); }
    BroadcastStream<QJsonObject> jobs() override { return jobChannel.stream(); }
    BroadcastStream<QJsonObject> probeRequests() override { return probeChannel.stream(); }
    BroadcastStream<QJsonObject> replaced() override { return replacedChannel.stream(); }
    QCoro::Task<void> ack(QString jobId, bool ok, std::optional<QString> error,
                          std::optional<QString> phase) override {
        acks.append(Ack{jobId, ok, error, phase});
        if (phase && receivedGate) {
            OneShot<void> gate = *receivedGate;
            co_await gate;
        }
    }
    void probeResult(std::optional<QString> error, QString ip, std::optional<int> latencyMs, int port,
                     QString probeId, bool reachable) override {
        probes.append(Probe{error, ip, latencyMs, port, probeId, reachable});
    }
    QCoro::Task<HubRegistration> registerHub(QString id, QString ip, QString label,
                                             QString platform) override {
        registered.append(QStringList{id, ip, label, platform}.join(QLatin1Char(' ')));
        HubRegistration answer = registration;
        co_return answer;
    }
    void unregisterHub(bool forget) override { unregistered.append(forget); }

    // "jobId ok error phase" of each acknowledgement, the empty parts left out.
    QStringList ackTexts() const {
        QStringList texts;
        for (const Ack& a : acks) {
            QStringList parts{a.jobId, a.ok ? QStringLiteral("ok") : QStringLiteral("failed")};
            if (a.error)
                parts.append(*a.error);
            if (a.phase)
                parts.append(*a.phase);
            texts.append(parts.join(QLatin1Char(' ')));
        }
        return texts;
    }
};

// Made before the till, whose container takes it.
struct HubLinkHolder {
    std::shared_ptr<FakeHubLink> hubLink = std::make_shared<FakeHubLink>();
};

class HubTill : public HubLinkHolder, public LedgerTill {
public:
    explicit HubTill(QList<PosPrinter> printers, std::vector<Override> extra = {})
        : HubLinkHolder(), LedgerTill(std::move(printers), withLink(std::move(extra), hubLink)) {}

    HubPrinter& printer() { return *container->read(hubPrinterProvider); }
    void job(const QJsonObject& payload) { hubLink->jobChannel.add(payload); }
    void settle() { QTest::qWait(20); }

private:
    static std::vector<Override> withLink(std::vector<Override> extra,
                                          const std::shared_ptr<FakeHubLink>& link) {
        extra.push_back(hubLinkProvider.overrideWithValue(std::shared_ptr<HubLink>(link)));
        return extra;
    }
};
