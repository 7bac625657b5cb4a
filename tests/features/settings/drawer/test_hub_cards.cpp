// ctest-label: widget
// The print hub cards: the status line by switch and phase, the take-over question only when another
// computer is the active hub, the hub list with its "This computer" tag, and renaming to the host name.

#include "core/reusable_widget/dialog_button.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/hub_mode.h"
#include "features/printing/model/hub_status.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "features/settings/drawer/hub_cards.h"
#include "features/settings/drawer/pane_parts.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

// Shows ThisMachineCard and HubCard on one screen and checks their texts, which buttons exist and
// which dialogs open. open() builds each case from the bottom up: stored settings and platform,
// then the container, then the host with the cards; cleanup() takes them down the other way round.
// The hub list and the phase are fixed overrides, so they stay as the case gave them even when the
// switch is turned, and only the stored settings change. This computer is known by the fingerprint
// K2ZQ and the label "Front till" unless a case says otherwise.
HubDevice hub(const QString& id, const QString& label) {
    HubDevice h;
    h.id = id;
    h.label = label;
    return h;
}

HubModeState mode(const QString& phase, std::optional<QString> detail = std::nullopt) {
    HubModeState m;
    m.phase = phase;
    m.detail = detail;
    return m;
}

} // namespace

class TestHubCards : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryPreferenceStore> m_prefs;
    std::unique_ptr<ScopedPlatform> m_platform;
    // The container gets a pointer to this, so it must stay declared above it and be destroyed
    // later.
    ManualTimerSource m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    // Declared last so that the widgets go first if the object is destroyed without cleanup().
    std::unique_ptr<RouteHost> m_host;

    // Takes the whole starting state of a case. It returns a widget, so the QVERIFY macros, which
    // return nothing, cannot be used in it; a broken setup stops the run with qFatal instead.
    QWidget* open(QList<HubDevice> hubs, HubModeState hubMode, bool on, const QString& label = "Front till",
                  const QString& fingerprint = "K2ZQ") {
        m_prefs = std::make_shared<MemoryPreferenceStore>();
        if (!m_prefs->setText(AppSettingsNotifier::kHubLabel, label) ||
            !m_prefs->setText(AppSettingsNotifier::kHubFingerprint, fingerprint))
            qFatal("the memory store did not keep a setting");
        Platform fake;
        fake.preferenceStore = m_prefs;
        // Different from the default label, so that a rename falling back to the host name can be
        // told from one that changed nothing.
        fake.hostName = [] { return QStringLiteral("TILL-07"); };
        // Has to be in place before the container first reads the settings, since they come from
        // this platform's store.
        m_platform = std::make_unique<ScopedPlatform>(std::move(fake));
        HubStatus status;
        status.hubs = hubs;
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{hubStatusProvider.overrideWithValue(status),
                                  hubModeProvider.overrideWithValue(hubMode)},
            &m_timers);
        PosSession session;
        session.restaurantId = QStringLiteral("rst-saffron-lane");
        m_container->set(sessionProvider, std::optional<PosSession>(session));
        // The stored settings are read on the next turn of the loop.
        m_container->read(appSettingsProvider);
        QCoreApplication::processEvents();
        // Guards the cases that follow: had the load not finished, the cards would run on default
        // settings and a wrong result would look like a fault in the cards.
        if (m_container->read(appSettingsProvider).hubFingerprint != fingerprint)
            qFatal("the stored settings did not load");
        // Goes through the notifier once the settings have loaded, and waits for it to finish, so
        // that the cards are built with the switch already on.
        if (on)
            QCoro::waitFor(m_container->notifier(appSettingsProvider).setHubEnabled(true));
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        auto* screen = new QWidget;
        auto* column = new QVBoxLayout(screen);
        column->addWidget(new ThisMachineCard(*m_container));
        column->addWidget(new HubCard(*m_container));
        m_host->setScreen(screen);
        RouteHost::setInstance(m_host.get());
        m_host->show();
        return screen;
    }
    QWidget* screen() const { return m_host->screen(); }
    // A missing label reads as empty text, so a comparison fails with a message instead of
    // crashing on null.
    QString line(const char* name) const {
        auto* label = screen()->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    // Asks whether the widget was built, not whether it can be seen: a hidden one would count as
    // present.
    bool has(const char* name) const { return screen()->findChild<QWidget*>(name) != nullptr; }
    ThisMachineCard* card() const { return screen()->findChild<ThisMachineCard*>(); }
    QString topRoute() const { return m_host->topRoute() ? m_host->topRoute()->objectName() : QString(); }
    // Searches the top dialog only, so a button on the cards behind it cannot be hit by mistake.
    // There must be an open route.
    void press(const char* name) {
        auto* button = m_host->topRoute()->content()->findChild<QAbstractButton*>(name);
        QVERIFY(button);
        button->click();
    }

private slots:
    // Runs after each data row. The global pointer is cleared before its host goes, the widgets go
    // before the container they read, and the platform goes last.
    void cleanup() {
        RouteHost::setInstance(nullptr);
        m_host.reset();
        m_container.reset();
        m_platform.reset();
    }

    // Retry is offered whenever the switch is on and the phase is anything but serving, so
    // "starting" has it too.
    void statusLineFollowsSwitchAndPhase_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("retry");
        QTest::newRow("off")
            << false << "off"
            << ""
            << "Off. This computer prints only its own tickets. Turn it on to print the phones' "
               "tickets here too."
            << false;
        QTest::newRow("waiting")
            << true << "waiting"
            << ""
            << "No live connection to the server. This computer registers as the hub the "
               "moment it connects."
            << true;
        // This one detail is not quoted but turned into the permission the account needs. Any
        // other detail, as in the next row, is put between "Not accepted: " and a full stop.
        QTest::newRow("not allowed") << true << "refused"
                                     << "Not allowed for this role"
                                     << "Not accepted: this account needs the Manage printers permission."
                                     << true;
        QTest::newRow("refused") << true << "refused"
                                 << "Another hub is set"
                                 << "Not accepted: Another hub is set." << true;
        QTest::newRow("serving") << true << "serving"
                                 << ""
                                 << "Serving. Tickets from the phones print from here." << false;
        QTest::newRow("starting") << true << "starting"
                                  << ""
                                  << "Registering with the server..." << true;
    }
    void statusLineFollowsSwitchAndPhase() {
        QFETCH(bool, on);
        QFETCH(QString, phase);
        QFETCH(QString, detail);
        QFETCH(QString, status);
        QFETCH(bool, retry);
        // An empty cell in the table stands for no detail at all, which is passed as an absent
        // value and not as empty text.
        open({}, mode(phase, detail.isEmpty() ? std::nullopt : std::optional(detail)), on);
        QCOMPARE(line("hubStatusLine"), status);
        QCOMPARE(has("hubRetry"), retry);
        QCOMPARE(has("hubLogHint"), retry);
        QCOMPARE(has("hubStop"), on);
        if (on)
            QVERIFY(screen()->findChild<settings_pane::TonalButton*>("hubStop")->isOutlined());
        // Start and stop exclude each other, and the rename button comes and goes with stop.
        QCOMPARE(has("hubStart"), !on);
        QCOMPARE(has("hubRename"), on);
        if (on)
            QCOMPARE(line("hubLabelNote"), QStringLiteral("Name other devices see. Id K2ZQ."));
        // An empty list says so, whatever the switch.
        QCOMPARE(line("noteTitle"), QStringLiteral("No print hub online."));
    }

    void switchingOnAsksOnlyWhenAnotherComputerIsActive_data() {
        QTest::addColumn<QList<HubDevice>>("hubs");
        QTest::addColumn<bool>("asks");
        QTest::newRow("no hubs") << QList<HubDevice>{} << false;
        // The id decides when there is one: K2ZQ is this computer even under an old name, so
        // nothing is being taken over.
        QTest::newRow("same id") << QList<HubDevice>{hub("K2ZQ", "Old name")} << false;
        // Without an id the label is compared instead, and "Front till" matches this computer's
        // own.
        QTest::newRow("no id, same label") << QList<HubDevice>{hub("", "Front till")} << false;
        QTest::newRow("another") << QList<HubDevice>{hub("B7XY", "Bar tablet")} << true;
    }
    void switchingOnAsksOnlyWhenAnotherComputerIsActive() {
        QFETCH(QList<HubDevice>, hubs);
        QFETCH(bool, asks);
        open(hubs, mode("off"), false);
        // Runs detached because set() does not finish until its dialog is answered, and the answer
        // is given further down in this same test.
        runDetached(card()->set(true), QStringLiteral("test: hub on"));
        if (asks) {
            QTRY_COMPARE(topRoute(), QStringLiteral("confirmAction"));
            press("confirmCancelButton");
            QTRY_VERIFY(!m_host->topRoute());
            // Cancelling the question must leave the stored switch off, not turn it on and back.
            QVERIFY(!m_container->read(appSettingsProvider).hubEnabled);
            return;
        }
        QTRY_COMPARE(topRoute(), QStringLiteral("hubChangedNotice"));
        // Already stored while the notice is still open, so the notice reports a change and does
        // not ask for one.
        QVERIFY(m_container->read(appSettingsProvider).hubEnabled);
        press("hubNoticeOk");
        QTRY_VERIFY(!m_host->topRoute());
    }

    void hubListMarksTheActiveOneAndThisComputerById() {
        open({hub("", "Front till"), hub("K2ZQ", "Front till"), hub("B7XY", "Bar tablet")}, mode("off"),
             false);
        // The rows follow the order of the list, and the first hub is the active one: row 0 is
        // marked as printing and has no button to choose it.
        const QList<QWidget*> rows = screen()->findChildren<QWidget*>("hubRow");
        QCOMPARE(rows.size(), 3);
        // The id-less entry matches by label only for the take-over question, never for the tag.
        QVERIFY(!rows[0]->findChild<QWidget*>("hubThisComputer"));
        QVERIFY(rows[0]->findChild<QWidget*>("hubPrinting"));
        QVERIFY(!rows[0]->findChild<QWidget*>("hubUse"));
        QVERIFY(rows[1]->findChild<QWidget*>("hubThisComputer"));
        // A rounded tag: its corners show the card behind it, its middle the tag's own face.
        QWidget* tag = rows[1]->findChild<QWidget*>("hubThisComputer");
        const QImage drawn = tag->grab().toImage();
        // The second point is halfway along the top edge, one pixel down, where a rounded shape is
        // already filled. A square tag would give the same colour at both points.
        QVERIFY(drawn.pixelColor(0, 0) != drawn.pixelColor(drawn.width() / 2, 1));
        // Being this computer does not make it the active hub, so the tag and the button to choose
        // it appear together.
        QVERIFY(rows[1]->findChild<QWidget*>("hubUse"));
        QVERIFY(rows[2]->findChild<QWidget*>("hubUse"));
        QCOMPARE(rows[2]->findChild<QLabel*>("hubDetails")->text(), QStringLiteral("stamps B7XY"));
    }

    void renamingToNothingGivesTheHostName() {
        open({}, mode("serving"), true);
        runDetached(card()->rename(QStringLiteral("Front till")), QStringLiteral("test: rename"));
        QTRY_COMPARE(topRoute(), QStringLiteral("hubRename"));
        auto* field = m_host->topRoute()->content()->findChild<QLineEdit*>("hubNameField");
        // The field starts with the name passed in, so it has to be cleared to reach the empty
        // case.
        QCOMPARE(field->text(), QStringLiteral("Front till"));
        field->clear();
        press("hubNameSave");
        QTRY_COMPARE(m_container->read(appSettingsProvider).hubLabel, QStringLiteral("TILL-07"));
        // The setting changes first and the card follows it, without the screen being built again.
        QTRY_COMPARE(line("hubLabel"), QStringLiteral("TILL-07"));
    }
};

// As the class with Q_OBJECT lives in this .cpp file, the moc file generated from it is included
// below.
KELVANE_TEST_MAIN(TestHubCards)
#include "test_hub_cards.moc"
