/*
 * Prints through the real print service and spool to printers on loopback, with the surroundings
 * replaced. PrintTill fixes the clock, builds the container with its overrides and, unless told
 * otherwise, signs a cashier in. A test then calls print(), looks at the jobs with spooled() and
 * at the log with logged(), and reads the paper with ticketSummary(). The free functions make
 * printers, order lines and a socket, and the ledger's till uses offlineSocket() too.
 */
#pragma once

// A till for the print service: the restaurant's printers as given, default layout settings, a
// signed-in cashier, a fixed clock, hand-moved timers, an in-memory spool store and a fake link to the
// hub. The live socket is the one given, else one that never connected.

#include "print_spool_rig.h"

#include "core/api/session_store.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/printers.h"
#include "features/printing/model/ticket_settings.h"
#include "platform/memory_secure_store.h"

#include "support/escpos_decoder.h"

#include <QCoro/QCoroTask>

// The id doubles as the name, so a printer reads the same in job lists and logs. The address is
// loopback, and the port alone decides which fake printer gets the bytes.
inline PosPrinter printerAt(const QString& id, quint16 port, const QString& areaId, const QString& areaName,
                            bool enabled = true) {
    PosPrinter printer;
    printer.id = id;
    printer.name = id;
    printer.ip = QStringLiteral("127.0.0.1");
    printer.port = port;
    printer.isEnabled = enabled;
    printer.areaId = areaId;
    printer.areaName = areaName;
    return printer;
}

// Without area ids the line names no area of its own.
inline PrintLine dish(const QString& name, const QStringList& areaIds = {}, int quantity = 1) {
    PrintLine line;
    line.name = name;
    line.quantity = quantity;
    line.areaIds = areaIds;
    return line;
}

// Each call makes a new socket over its own empty session store, and nothing here connects it.
inline std::shared_ptr<PosSocket> offlineSocket() {
    return std::make_shared<PosSocket>(std::make_shared<SessionStore>(std::make_shared<MemorySecureStore>()));
}

// "TITLE: dish, dish" for a ticket: its line with "TICKET" in it and the given dishes it names.
inline QString ticketSummary(const QByteArray& bytes, const QStringList& dishes) {
    const EscPosDecoder paper(bytes);
    QString title;
    QStringList named;
    for (const QString& line : paper.lines()) {
        // The first line with the word wins, and later ones are ignored.
        if (title.isEmpty() && line.contains(QLatin1String("TICKET")))
            title = line.trimmed();
        for (const QString& name : dishes) {
            // A dish is listed once, in the order the paper names it and not the order given. The
            // match is on part of a line, so "2 x Momo" counts for "Momo", and so would a longer
            // dish name containing it. Paper reading "KITCHEN TICKET" and "2 x Momo" gives
            // "KITCHEN TICKET: Momo"; without a title the text starts with the colon.
            if (line.contains(name) && !named.contains(name))
                named.append(name);
        }
    }
    return title + QStringLiteral(": ") + named.join(QStringLiteral(", "));
}

class PrintTill {
public:
    explicit PrintTill(QList<PosPrinter> printers, std::shared_ptr<PosSocket> socket = offlineSocket(),
                       bool signedIn = true)
        : m_platform(platformWith(m_store)), m_socket(std::move(socket)) {
        // First, so that whatever the container builds already sees the fixed time.
        AppClock::setForTest(SpoolRig::start());
        container = std::make_unique<ProviderContainer>(
            std::vector<Override>{
                spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(link)),
                printersProvider.overrideWithValue(std::move(printers)),
                billSettingsProvider.overrideWithValue(BillSettings{}),
                kotSettingsProvider.overrideWithValue(KotSettings{}),
                posSocketProvider.overrideWithValue(m_socket),
            },
            &timers);
        // When false, no session is set at all, which lets a test print with nobody signed in.
        if (signedIn) {
            PosSession session;
            session.name = QStringLiteral("Asha Rai");
            session.username = QStringLiteral("cashier");
            session.restaurantId = QStringLiteral("rst-saffron-lane");
            session.restaurantName = QStringLiteral("Saffron Lane");
            container->set(sessionProvider, session);
        }
    }
    ~PrintTill() {
        // The container goes before the clock is released, and before the timers it points to are
        // destroyed.
        container.reset();
        AppClock::reset();
    }

    PrintService& print() { return *container->read(printServiceProvider); }
    const QList<std::shared_ptr<PrintJob>>& spooled() { return container->read(printSpoolProvider).jobs; }
    QStringList logged(const QString& tag) {
        QStringList found;
        const auto& entries = container->read(printLogProvider);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            // An entry tied to a job gets the job's id in brackets, as in "sent [job-1]"; other
            // entries are the bare message.
            if (it->tag == tag)
                found.append(it->message + (it->job ? QStringLiteral(" [") + *it->job + u']' : QString()));
        }
        return found;
    }

    std::shared_ptr<FakeSpoolLink> link = std::make_shared<FakeSpoolLink>();
    ManualTimerSource timers;
    std::unique_ptr<ProviderContainer> container;

private:
    static Platform platformWith(std::shared_ptr<PreferenceStore> store) {
        Platform platform;
        platform.preferenceStore = std::move(store);
        return platform;
    }

    LogCapture m_log;
    // Declared ahead of m_platform, which is initialised from it.
    std::shared_ptr<PreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    ScopedPlatform m_platform;
    std::shared_ptr<PosSocket> m_socket;
};
