#pragma once

// What this machine learnt of each printer, by its address: whether it answers the status request
// sent after a ticket. A printer that answered once is held to it, so a ticket it does not confirm
// counts as one that may not have printed. One that stays silent through its first tickets is taken at
// its flush, as printers that ignore the request always were; its test slip asks it again.

#include "core/state/provider.h"
#include "features/printing/model/print_transport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class PreferenceStore;
class TimerSource;

class PrinterAnswers {
public:
    static inline const QString kStoreKey = QStringLiteral("pos.printerAnswers.v1");
    // Sends flushed without an answer before a printer counts as one that never answers.
    static constexpr int kSilentAfter = 3;
    static constexpr int kLimit = 200;

    // Over the preference store (none: kept for the run only); read when first asked.
    explicit PrinterAnswers(std::shared_ptr<PreferenceStore> store);

    // How a ticket to the printer is confirmed: by its answer once it answered, by the flush once it
    // stayed silent through its first tickets, and until then by its answer when one comes in time.
    Confirmation confirmationFor(const QString& ip, int port);
    // What a send learnt: the printer answered, or every byte was flushed and no answer came.
    void heard(const QString& ip, int port, bool answered);
    // What was learnt of the address goes: a printer saved there may be another model.
    void forget(const QString& ip, int port);

private:
    struct Known {
        QString printer; // "ip:port"
        bool answers = false;
        int unanswered = 0;
    };
    void load();
    void store();
    Known* find(const QString& printer);

    std::shared_ptr<PreferenceStore> m_store;
    bool m_loaded = false;
    QList<Known> m_known; // the least recently learnt first
};

// This machine's knowledge, kept for the run; stored under PrinterAnswers::kStoreKey.
extern const Provider<std::shared_ptr<PrinterAnswers>> printerAnswersProvider;

// PrintTransport::send as this machine knows the printer, learning from what the printer said.
// `askAnyway` asks a printer that never answered too (the test slip gives it that chance again).
// Throws as PrintTransport::send does.
QCoro::Task<void> sendToPrinter(std::shared_ptr<PrinterAnswers> answers, QByteArray bytes, QString ip,
                                int port, TimerSource& timers, PrinterWaits waits,
                                std::function<void()> beforeFirstByte = {}, bool askAnyway = false);
