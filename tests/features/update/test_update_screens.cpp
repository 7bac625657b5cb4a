// ctest-label: widget
// The faces of the self-update over a scripted update state: the top bar's chip, the update panel
// (header, offer, progress, main button, hint) and the About pane's status line.

#include "core/reusable_widget/progress_track.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "features/update/model/update_notifier.h"
#include "features/update/update_button.h"
#include "features/update/update_chip.h"
#include "features/update/update_panel.h"
#include "features/update/update_status_line.h"
#include "support/scripted_update.h"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/test_main.h"

namespace {

constexpr qint64 kMiB = 1048576;

// Builds the one release used by the tests, build 25. A size of 0 stands for an unknown size and a
// minBuild of 0 for one that was not published; tests change other fields on their own copy.
UpdateManifest release(qint64 size = 5 * kMiB, qint64 minBuild = 0) {
    UpdateManifest manifest;
    manifest.version = QStringLiteral("1.0.25");
    manifest.build = 25;
    manifest.zip = UpdateArtifact{QUrl("https://updates.example/k25.zip"), QString(64, u'a'), size};
    manifest.notes = QStringList{"Faster table moves.", "Bills print the tax line."};
    manifest.publishedAt = QDateTime(QDate(2024, 5, 2), QTime(9, 0));
    manifest.minBuild = minBuild;
    return manifest;
}

// Puts the release into a state of the given phase, with the copy method. Progress, received bytes
// and countdown keep their defaults, so a row that needs them sets them afterwards.
UpdateState offered(UpdatePhase phase, qint64 size = 5 * kMiB) {
    UpdateState state;
    state.phase = phase;
    state.manifest = release(size);
    state.method = UpdateMethod::copy;
    return state;
}

// The chip and the status line on a screen of a route host, over the scripted service.
struct Screen {
    // Members are destroyed in reverse order: the host with its widgets first, then the container
    // those widgets were given, then the clock the container points to. Keep this order when
    // adding members.
    ManualTimerSource timers;
    // The override makes the provider build the scripted notifier in place of the real service, so
    // no check or download runs and the state changes only through put().
    ProviderContainer container{
        std::vector<Override>{updateProvider.overrideWith([] { return std::make_shared<ScriptedUpdate>(); })},
        &timers};
    RouteHost host;
    // Owned by the screen widget, and through it by the host; these pointers are only for the
    // tests to reach them.
    UpdateChip* chip;
    UpdateStatusLine* line;

    Screen() {
        auto* theme = new AppThemeScope(&host);
        // Applied immediately, so no theme transition is running when sizes and texts are
        // compared.
        theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                        AppThemeScope::Change::immediate);
        auto* screen = new QWidget;
        auto* column = new QVBoxLayout(screen);
        chip = new UpdateChip(container, screen);
        line = new UpdateStatusLine(container, screen);
        column->addWidget(chip);
        column->addWidget(line);
        column->addStretch(1);
        host.setScreen(screen);
        host.resize(1440, 900);
        RouteHost::setInstance(&host);
        host.show();
    }
    // Closes the routes while the container is still alive, then clears the global instance so it
    // does not point to a destroyed host.
    ~Screen() {
        host.closeAll();
        RouteHost::setInstance(nullptr);
    }

    // The cast holds only because of the override above; with another notifier behind the provider
    // it would be undefined behaviour. The tests compare widget texts straight after this call,
    // without waiting, so the widgets must follow a change synchronously.
    void put(const UpdateState& state) {
        static_cast<ScriptedUpdate&>(container.notifier(updateProvider)).put(state);
    }
    // Opens the panel directly, without the chip or the status line. It gives null when the top
    // route is not the update panel, so callers check the result before using it. The panel
    // belongs to its route and must not be used once that route has gone.
    UpdatePanel* openPanel() {
        runDetached(showUpdatePanel(&host, container), QStringLiteral("test: update panel"));
        Route* route = host.topRoute();
        return route && route->objectName() == QLatin1String("updatePanel") ? route->findChild<UpdatePanel*>()
                                                                            : nullptr;
    }
};

} // namespace

class TestUpdateScreens : public QObject {
    Q_OBJECT

private slots:
    void beforeTheFirstAnswer();
    void chip_data();
    void chip();
    void theChipOpensThePanel();
    void subtitle_data();
    void subtitle();
    void mainButton_data();
    void mainButton();
    void progress_data();
    void progress();
    void hint_data();
    void hint();
    void closeButtonByPhase_data();
    void closeButtonByPhase();
    void aTapBesideClosesWhileVerifying();
    void requiredBanner_data();
    void requiredBanner();
    void notesAndPublishedDay();
    void lastCheckedClock_data();
    void lastCheckedClock();
    void failedCheckShowsItsError();
    void statusLine_data();
    void statusLine();
    void viewOpensThePanel();
};

// No state is put, so this shows the notifier's starting state. The two faces word it differently:
// the status line says nothing was checked yet, while the panel speaks of the latest version and
// leaves the time of the last check empty.
void TestUpdateScreens::beforeTheFirstAnswer() {
    Screen screen;
    QVERIFY(screen.chip->isHidden());
    QCOMPARE(screen.line->statusText(), QStringLiteral("Not checked yet"));
    QCOMPARE(screen.line->button()->text(), QStringLiteral("Check now"));
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->title(), QStringLiteral("Updates"));
    QCOMPARE(panel->message(), QStringLiteral("You are on the latest version."));
    QCOMPARE(panel->lastChecked(), QString());
    QCOMPARE(panel->checkButton()->text(), QStringLiteral("Check now"));
    QVERIFY(panel->checkButton()->isEnabled());
}

void TestUpdateScreens::chip_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("label"); // "" hidden
    QTest::addColumn<QString>("icon");
    UpdateState upToDate = offered(UpdatePhase::upToDate);
    // Being up to date means there is no offer, so the manifest that offered() filled in is taken
    // out again.
    upToDate.manifest.reset();
    QTest::newRow("up to date") << upToDate << ""
                                << "";
    // A manifest alone does not bring the chip up: while a check runs it stays hidden even though
    // an offer is known.
    QTest::newRow("checking, with an offer") << offered(UpdatePhase::checking) << ""
                                             << "";
    QTest::newRow("available") << offered(UpdatePhase::available) << "Update 1.0.25"
                               << "download";
    UpdateState downloading = offered(UpdatePhase::downloading);
    // 0.425 is 42.5 %, which the label rounds up to 43 rather than cutting to 42.
    downloading.progress = 0.425;
    QTest::newRow("downloading") << downloading << "Downloading 43%"
                                 << "download";
    QTest::newRow("verifying") << offered(UpdatePhase::verifying) << "Checking download"
                               << "download";
    QTest::newRow("ready") << offered(UpdatePhase::ready) << "Ready to install 1.0.25"
                           << "install_desktop";
    QTest::newRow("installing") << offered(UpdatePhase::installing) << "Installing"
                                << "download";
    UpdateState counting = offered(UpdatePhase::restarting);
    // The seconds appear only when a countdown is set. The "restarting" row below leaves it out
    // and expects the bare word.
    counting.countdown = 4;
    QTest::newRow("restarting in 4") << counting << "Restarting in 4 s"
                                     << "download";
    QTest::newRow("restarting") << offered(UpdatePhase::restarting) << "Restarting"
                                << "download";
    // A failed download still has its offer, so the chip reads the same as when the update was
    // first available.
    QTest::newRow("failed") << offered(UpdatePhase::failed) << "Update 1.0.25"
                            << "download";
}

void TestUpdateScreens::chip() {
    QFETCH(UpdateState, state);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    Screen screen;
    screen.put(state);
    // isHidden() tells whether the chip itself was hidden, whatever the visibility of the widgets
    // above it.
    QCOMPARE(screen.chip->isHidden(), label.isEmpty());
    // A hidden chip has no label or icon worth comparing, so those rows end here.
    if (label.isEmpty())
        return;
    QCOMPARE(screen.chip->label(), label);
    QCOMPARE(screen.chip->iconName(), icon);
    QCOMPARE(screen.chip->toolTip(), QStringLiteral("A new version of the till is available"));
}

// Covers the path from a real click on the chip to an open panel, then checks that one state
// change reaches the chip and the panel together.
void TestUpdateScreens::theChipOpensThePanel() {
    Screen screen;
    UpdateState downloading = offered(UpdatePhase::downloading);
    screen.put(downloading);
    QTest::mouseClick(screen.chip, Qt::LeftButton);
    Route* route = screen.host.topRoute();
    // The route is tested for null before its name is read, as a click that opened nothing may
    // leave no route on top.
    QVERIFY(route && route->objectName() == QLatin1String("updatePanel"));
    QCOMPARE(route->spec().transitionMs, 220);
    // An alpha of 89 out of 255 is about 35 % black.
    QCOMPARE(route->spec().barrierColor, QColor(0, 0, 0, 89));
    QCOMPARE(route->spec().barrierLabel, QStringLiteral("Close"));
    // 42 % of 1440 is 605: the panel keeps to 520.
    QTRY_COMPARE(route->content()->width(), 520);
    auto* panel = route->findChild<UpdatePanel*>();
    QVERIFY(panel);
    // The panel follows the state as it moves.
    downloading.progress = 0.5;
    // Progress and received bytes are separate fields and are set to agree: half of 5 MiB is
    // 2621440 bytes, shown as 2.5. The caption needs both, while the chip shows only the
    // percentage.
    downloading.received = 5 * kMiB / 2;
    screen.put(downloading);
    QCOMPARE(panel->caption(), QStringLiteral("Downloading  50%  ·  2.5 of 5.0 MB"));
    QCOMPARE(screen.chip->label(), QStringLiteral("Downloading 50%"));
}

void TestUpdateScreens::subtitle_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    // A default state has no manifest, so the title falls back to the plain one and the subtitle
    // names only the version in use.
    QTest::newRow("no offer") << UpdateState{} << "Updates"
                              << "This till is on 1.0.23.";
    QTest::newRow("5 MB") << offered(UpdatePhase::available) << "Update available"
                          << "Kelvane POS 1.0.25 · 5.0 MB · you have 1.0.23";
    // With a size of 0 the whole size part goes, separator included, instead of reading "0.0 MB".
    QTest::newRow("size unknown") << offered(UpdatePhase::available, 0) << "Update available"
                                  << "Kelvane POS 1.0.25 · you have 1.0.23";
}

void TestUpdateScreens::subtitle() {
    QFETCH(UpdateState, state);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    Screen screen;
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->title(), title);
    QCOMPARE(panel->subtitle(), subtitle);
}

// One row for each face of the main button. A countdown or a size of 0 changes the face within a
// phase, so those phases have two rows.
void TestUpdateScreens::mainButton_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("tonal");
    QTest::addColumn<bool>("spinner");
    QTest::newRow("available") << offered(UpdatePhase::available) << "Download 5.0 MB"
                               << "download" << true << false << false;
    // An unknown size changes the wording to "Download update"; the button stays usable.
    QTest::newRow("size unknown") << offered(UpdatePhase::available, 0) << "Download update"
                                  << "download" << true << false << false;
    QTest::newRow("failed") << offered(UpdatePhase::failed) << "Try the download again"
                            << "download" << true << false << false;
    QTest::newRow("downloading") << offered(UpdatePhase::downloading) << "Cancel download"
                                 << "" << true << true << false;
    // Verifying keeps the cancel label and the tonal look of the download, but the button can no
    // longer be pressed.
    QTest::newRow("verifying") << offered(UpdatePhase::verifying) << "Cancel download"
                               << "" << false << true << false;
    QTest::newRow("ready") << offered(UpdatePhase::ready) << "Update to 1.0.25 now"
                           << "install_desktop" << true << false << false;
    // The only row with a spinner; it takes the place of an icon while the install runs.
    QTest::newRow("installing") << offered(UpdatePhase::installing) << "Installing"
                                << "" << false << false << true;
    UpdateState counting = offered(UpdatePhase::restarting);
    // While seconds remain the button is enabled, because a press skips the rest of the countdown.
    // Without a countdown the restart is already under way, and the next row expects it disabled.
    counting.countdown = 3;
    QTest::newRow("restarting in 3") << counting << "Restarting in 3 s  ·  restart now"
                                     << "restart_alt" << true << false << false;
    QTest::newRow("restart under way") << offered(UpdatePhase::restarting) << "Restarting"
                                       << "restart_alt" << false << false << false;
}

void TestUpdateScreens::mainButton() {
    QFETCH(UpdateState, state);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(bool, enabled);
    QFETCH(bool, tonal);
    QFETCH(bool, spinner);
    Screen screen;
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    UpdateButton* button = panel->mainButton();
    QCOMPARE(button->text(), label);
    QCOMPARE(button->iconName(), icon);
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(button->isTonal(), tonal);
    QCOMPARE(button->showsSpinner(), spinner);
    // Checked in every row, so the button keeps its height when its label, icon or spinner
    // changes.
    QCOMPARE(button->height(), 54);
}

void TestUpdateScreens::progress_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("caption"); // "" no bar
    UpdateState downloading = offered(UpdatePhase::downloading);
    // 0.125 is 12.5 %, rounded up to 13. 655360 / 1048576 is 0.625, shown with one decimal as 0.6.
    downloading.progress = 0.125;
    downloading.received = 655360;
    QTest::newRow("downloading") << downloading << "Downloading  13%  ·  0.6 of 5.0 MB";
    // Without a total there is no share to work out: the percentage stays at 0 and the "of" part
    // is left out, though 900000 bytes have arrived.
    UpdateState unknown = offered(UpdatePhase::downloading, 0);
    unknown.received = 900000;
    QTest::newRow("size unknown") << unknown << "Downloading  0%";
    QTest::newRow("verifying") << offered(UpdatePhase::verifying) << "Checking the download";
    QTest::newRow("ready") << offered(UpdatePhase::ready) << "Downloaded and verified";
    QTest::newRow("putting in place") << offered(UpdatePhase::installing) << "Putting the new files in place";
    UpdateState installer = offered(UpdatePhase::installing);
    installer.method = UpdateMethod::installer;
    // Reuses the zip's artifact as the installer, so a state with the installer method also
    // carries an installer to go with it.
    installer.manifest->installer = installer.manifest->zip;
    QTest::newRow("installer runs") << installer << "Installing";
    // No countdown is set here, and the caption names the installed version as not yet started.
    QTest::newRow("restarting") << offered(UpdatePhase::restarting) << "Installed 1.0.25, not started yet";
    // Before a download and after a failed one there is nothing to measure, so the empty caption
    // goes with a hidden bar.
    QTest::newRow("available") << offered(UpdatePhase::available) << "";
    QTest::newRow("failed") << offered(UpdatePhase::failed) << "";
}

void TestUpdateScreens::progress() {
    QFETCH(UpdateState, state);
    QFETCH(QString, caption);
    Screen screen;
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->caption(), caption);
    // isVisibleTo() asks whether the bar would show if the panel were shown, so the answer does
    // not depend on the panel's own visibility.
    QCOMPARE(panel->bar()->isVisibleTo(panel), !caption.isEmpty());
    // Also compared in rows without a bar, so its height must not depend on being shown.
    QCOMPARE(panel->bar()->height(), 6);
}

// In the ready and installing phases the hint depends on the method as well as the phase: the
// installer can raise a Windows prompt, the plain copy does not. The other rows use the copy
// method only.
void TestUpdateScreens::hint_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("hint");
    UpdateState readyInstaller = offered(UpdatePhase::ready);
    // The manifest has no installer artifact here, so the wording has to follow the method alone.
    readyInstaller.method = UpdateMethod::installer;
    QTest::newRow("ready, installer") << readyInstaller
                                      << "This copy sits under Program Files. The update installs to your "
                                         "user folder while the till stays open "
                                         "- Windows will ask for permission once, choose Yes - then the till "
                                         "restarts on the new version. Every "
                                         "update after this is silent. Finish any bill first.";
    QTest::newRow("ready, copy")
        << offered(UpdatePhase::ready)
        << "The new files go in while the till stays open, then it restarts on the new "
           "version. No Windows prompt. Finish any bill first.";
    UpdateState installing = offered(UpdatePhase::installing);
    installing.method = UpdateMethod::installer;
    QTest::newRow("installing, installer")
        << installing << "Installing. If Windows asks for permission, choose Yes.";
    QTest::newRow("installing, copy")
        << offered(UpdatePhase::installing) << "Putting the new files in place...";
    QTest::newRow("restarting") << offered(UpdatePhase::restarting)
                                << "Installed. The till closes and opens again on 1.0.25.";
    QTest::newRow("available")
        << offered(UpdatePhase::available)
        << "Nothing happens to the till until you press Update. The download runs in the "
           "background.";
}

void TestUpdateScreens::hint() {
    QFETCH(UpdateState, state);
    QFETCH(QString, hint);
    Screen screen;
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->hint(), hint);
}

// The close button is locked while the download is verified, while files are put in place and
// during the restart. In the remaining rows, a running download included, the panel may be closed.
void TestUpdateScreens::closeButtonByPhase_data() {
    QTest::addColumn<UpdatePhase>("phase");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("available") << UpdatePhase::available << true;
    QTest::newRow("downloading") << UpdatePhase::downloading << true;
    QTest::newRow("verifying") << UpdatePhase::verifying << false;
    QTest::newRow("ready") << UpdatePhase::ready << true;
    QTest::newRow("installing") << UpdatePhase::installing << false;
    QTest::newRow("restarting") << UpdatePhase::restarting << false;
    QTest::newRow("failed") << UpdatePhase::failed << true;
}

void TestUpdateScreens::closeButtonByPhase() {
    QFETCH(UpdatePhase, phase);
    QFETCH(bool, enabled);
    Screen screen;
    screen.put(offered(phase));
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->closeButton()->isEnabled(), enabled);
    QCOMPARE(panel->closeButton()->toolTip(), QStringLiteral("Close"));
    // Found before the click, since closing the route may take the panel with it.
    Route* route = Route::of(panel);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    // The click is sent in every phase. A disabled button ignores it and the route stays open, so
    // the expected value is the opposite of enabled.
    QCOMPARE(route->isOpen(), !enabled);
}

// Verifying disables the close button, yet a click outside the panel still closes the route; the
// lock covers the button only.
void TestUpdateScreens::aTapBesideClosesWhileVerifying() {
    Screen screen;
    screen.put(offered(UpdatePhase::verifying));
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    Route* route = Route::of(panel);
    // In a host 1440 wide, x = 200 is clear of a 520 wide panel whether that is centred, starting
    // at 460, or at the right edge, starting at 920.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(200, 450));
    QVERIFY(!route->isOpen());
}

// The line falls at the offered build: with build 25 on offer, a minimum of 25 shows the banner
// and 24 does not. Zero, the value for a release without a minimum, shows nothing either.
void TestUpdateScreens::requiredBanner_data() {
    QTest::addColumn<qint64>("minBuild");
    QTest::addColumn<bool>("shown");
    QTest::newRow("minBuild 25") << qint64(25) << true;
    QTest::newRow("minBuild 24") << qint64(24) << false;
    QTest::newRow("not published") << qint64(0) << false;
}

void TestUpdateScreens::requiredBanner() {
    QFETCH(qint64, minBuild);
    QFETCH(bool, shown);
    Screen screen;
    UpdateState state = offered(UpdatePhase::available);
    // Only this field differs between the rows, so a banner can come from nothing else.
    state.manifest->minBuild = minBuild;
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->banner(),
             shown ? QStringLiteral("This update is required. Older versions will stop working "
                                    "with the server.")
                   : QString());
    // Nothing else changes for a required update.
    QCOMPARE(panel->mainButton()->text(), QStringLiteral("Download 5.0 MB"));
}

// The panel stays open across both states, which shows that it also takes texts away when they
// vanish from the manifest, not only adds them when it opens.
void TestUpdateScreens::notesAndPublishedDay() {
    Screen screen;
    UpdateState state = offered(UpdatePhase::available);
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->notes(), QStringList({"Faster table moves.", "Bills print the tax line."}));
    QCOMPARE(panel->published(), QStringLiteral("Published 2 May 2024."));
    state.manifest->notes.clear();
    // The day is optional: without it the line is empty rather than showing a made-up or zero
    // date.
    state.manifest->publishedAt.reset();
    screen.put(state);
    QCOMPARE(panel->notes(), QStringList());
    QCOMPARE(panel->published(), QString());
}

// The rows sit on the edges of the twelve-hour clock. Hour 0 must read 12 am and hour 12 must read
// 12 pm, 23 becomes 11 pm, and a morning hour loses its leading zero, as in 9:30.
void TestUpdateScreens::lastCheckedClock_data() {
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("shown");
    QTest::newRow("12:05") << QTime(12, 5) << "Last checked 12:05 pm.";
    QTest::newRow("00:05") << QTime(0, 5) << "Last checked 12:05 am.";
    QTest::newRow("09:30") << QTime(9, 30) << "Last checked 9:30 am.";
    QTest::newRow("23:59") << QTime(23, 59) << "Last checked 11:59 pm.";
}

void TestUpdateScreens::lastCheckedClock() {
    QFETCH(QTime, at);
    QFETCH(QString, shown);
    Screen screen;
    UpdateState state;
    state.phase = UpdatePhase::upToDate;
    // The day is the same for each row and does not appear in the text; only the time is shown.
    state.lastChecked = QDateTime(QDate(2026, 3, 2), at);
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->lastChecked(), shown);
}

// The phase is left at its default and there is no manifest, so the error text is what the panel
// and the status line have to show. The time of the check is shown beside it even though the check
// failed.
void TestUpdateScreens::failedCheckShowsItsError() {
    Screen screen;
    UpdateState state;
    state.error = QStringLiteral("Could not check for updates. Is this machine online?");
    state.lastChecked = QDateTime(QDate(2026, 3, 2), QTime(14, 20));
    screen.put(state);
    UpdatePanel* panel = screen.openPanel();
    QVERIFY(panel);
    QCOMPARE(panel->message(), *state.error);
    QCOMPARE(panel->lastChecked(), QStringLiteral("Last checked 2:20 pm."));
    QCOMPARE(screen.line->statusText(), *state.error);
    // A check under way shows its spinner and cannot be pressed again.
    state.phase = UpdatePhase::checking;
    // The error is still set in this second state, so the check button must follow the phase and
    // not the error.
    screen.put(state);
    QVERIFY(panel->checkButton()->showsSpinner());
    QVERIFY(!panel->checkButton()->isEnabled());
}

// Without an offer the button checks for one; with an offer it turns into "View". It is disabled
// during a check and also during a download, while the text goes on naming the available version.
void TestUpdateScreens::statusLine_data() {
    QTest::addColumn<UpdateState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    UpdateState upToDate;
    upToDate.phase = UpdatePhase::upToDate;
    QTest::newRow("up to date") << upToDate << "Up to date"
                                << "Check now" << true;
    UpdateState checking;
    checking.phase = UpdatePhase::checking;
    QTest::newRow("checking") << checking << "Checking..."
                              << "Check now" << false;
    QTest::newRow("available") << offered(UpdatePhase::available) << "1.0.25 is available"
                               << "View" << true;
    // Same text as the available row, but the button is off until the download is over; the ready
    // row has it back on.
    QTest::newRow("downloading") << offered(UpdatePhase::downloading) << "1.0.25 is available"
                                 << "View" << false;
    QTest::newRow("ready") << offered(UpdatePhase::ready) << "1.0.25 is available"
                           << "View" << true;
}

void TestUpdateScreens::statusLine() {
    QFETCH(UpdateState, state);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    Screen screen;
    screen.put(state);
    QCOMPARE(screen.line->statusText(), text);
    QCOMPARE(screen.line->button()->text(), button);
    QCOMPARE(screen.line->button()->isEnabled(), enabled);
}

// Clicks the real button instead of calling openPanel(), so the link between the status line and
// the panel is what gets tested.
void TestUpdateScreens::viewOpensThePanel() {
    Screen screen;
    screen.put(offered(UpdatePhase::ready));
    QTest::mouseClick(screen.line->button(), Qt::LeftButton);
    // Fails here when nothing opened, before the next line would use a null route.
    QVERIFY(screen.host.topRoute());
    QCOMPARE(screen.host.topRoute()->objectName(), QStringLiteral("updatePanel"));
}

KELVANE_TEST_MAIN(TestUpdateScreens)
#include "test_update_screens.moc"
