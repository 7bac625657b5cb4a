/*
 * Turns an UpdateState into the words, icons, colours and button description that the update
 * widgets display. The functions keep nothing between calls: the answer comes from the state
 * passed in, plus the running version for the panel's subtitle. Most of them switch on the phase
 * and let a default branch take the phases they don't list, so a newly added phase compiles
 * silently and gets the default wording. Small helpers such as offerInPlay, offeredVersion and
 * sizeLabel are shared, which keeps the texts consistent with each other.
 */
#include "features/update/update_words.h"

#include "core/support/build_info.h"

#include <QStringList>

#include <cmath>

namespace update_words {

namespace {

// Lists the phases without an offer; any other phase, failed included, counts as past the check.
bool beforeAnOffer(UpdatePhase phase) {
    return phase == UpdatePhase::idle || phase == UpdatePhase::checking || phase == UpdatePhase::upToDate;
}

// Takes a fraction where 1 means 100%. It rounds to the nearest whole number, so 0.996 already
// reads "100%" before the download has ended.
QString percent(double progress) {
    return QString::number(std::lround(progress * 100)) + u'%';
}

bool isInstaller(const UpdateState& state) {
    return state.method == UpdateMethod::installer;
}

} // namespace

QString clock(const QDateTime& at) {
    const QTime time = at.toLocalTime().time();
    // Hours 0 and 12 both leave remainder 0 and must read as 12: 00:05 gives "12:05 am" and 13:05
    // gives "1:05 pm". The minute is padded to two digits.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QString::number(hour) + u':' + QStringLiteral("%1").arg(time.minute(), 2, 10, QChar(u'0')) +
           (time.hour() < 12 ? QStringLiteral(" am") : QStringLiteral(" pm"));
}

QString day(const QDateTime& at) {
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = at.toLocalTime().date();
    // QDate counts months from 1, the list from 0. An invalid date has month 0, and value()
    // answers index -1 with an empty string where operator[] would be out of bounds.
    return QString::number(date.day()) + u' ' + months.value(date.month() - 1) + u' ' +
           QString::number(date.year());
}

bool offerInPlay(const UpdateState& state) {
    // Both halves are needed: a manifest still held while a new check runs is not in play, and a
    // later phase without a manifest offers nothing to show.
    return state.manifest && !beforeAnOffer(state.phase);
}

// Looks at the manifest alone, not the phase, so it can name a version even when offerInPlay is
// false.
QString offeredVersion(const UpdateState& state) {
    return state.manifest ? state.manifest->version : QString();
}

QString sizeLabel(const UpdateState& state) {
    const std::optional<UpdateArtifact> artifact = state.artifact();
    return artifact ? artifact->sizeLabel() : QString();
}

QString chipIcon(const UpdateState& state) {
    return state.phase == UpdatePhase::ready ? QStringLiteral("install_desktop") : QStringLiteral("download");
}

QString chipLabel(const UpdateState& state) {
    // An empty label means no chip. Past this point the manifest is present and the phase is
    // beyond the check, so the default below can name the version.
    if (!offerInPlay(state))
        return {};
    const QString version = offeredVersion(state);
    switch (state.phase) {
    case UpdatePhase::downloading:
        return QStringLiteral("Downloading ") + percent(state.progress);
    case UpdatePhase::verifying:
        return QStringLiteral("Checking download");
    case UpdatePhase::ready:
        return QStringLiteral("Ready to install ") + version;
    case UpdatePhase::installing:
        return QStringLiteral("Installing");
    case UpdatePhase::restarting:
        // The seconds show only while at least one is left: 3 gives "Restarting in 3 s", 0 gives
        // plain "Restarting".
        return state.countdown >= 1 ? QStringLiteral("Restarting in ") + QString::number(state.countdown) +
                                          QStringLiteral(" s")
                                    : QStringLiteral("Restarting");
    default:
        return QStringLiteral("Update ") + version;
    }
}

QString panelTitle(const UpdateState& state) {
    return state.manifest ? QStringLiteral("Update available") : QStringLiteral("Updates");
}

QString panelSubtitle(const UpdateState& state) {
    const QString running = QString::fromLatin1(kAppVersion);
    // Returning here makes the manifest access below valid.
    if (!state.manifest)
        return QStringLiteral("This till is on ") + running + u'.';
    QString text = QStringLiteral("Kelvane POS ") + state.manifest->version;
    const QString size = sizeLabel(state);
    if (!size.isEmpty())
        text += QStringLiteral(" · ") + size;
    return text + QStringLiteral(" · you have ") + running;
}

bool panelClosable(const UpdateState& state) {
    return state.phase != UpdatePhase::verifying && state.phase != UpdatePhase::installing &&
           state.phase != UpdatePhase::restarting;
}

// Only a download has a measured share to draw; verifying and installing show activity without an
// amount. A failed phase falls to none, so no bar remains.
BarLook barLook(const UpdateState& state) {
    switch (state.phase) {
    case UpdatePhase::downloading:
        return BarLook::share;
    case UpdatePhase::verifying:
    case UpdatePhase::installing:
        return BarLook::running;
    case UpdatePhase::ready:
    case UpdatePhase::restarting:
        return BarLook::full;
    default:
        return BarLook::none;
    }
}

QString progressCaption(const UpdateState& state) {
    switch (state.phase) {
    case UpdatePhase::downloading: {
        QString text = QStringLiteral("Downloading  ") + percent(state.progress);
        const std::optional<UpdateArtifact> artifact = state.artifact();
        // Without a known size the caption stops at the percentage. The byte count becomes a
        // double before it is divided by 1024 * 1024, which keeps the decimal: 5767168 bytes read
        // as "5.5", where whole-number division would give 5.
        if (artifact && artifact->size >= 1)
            text += QStringLiteral("  ·  ") + QString::number(double(state.received) / 1048576.0, 'f', 1) +
                    QStringLiteral(" of ") + artifact->sizeLabel();
        return text;
    }
    case UpdatePhase::verifying:
        return QStringLiteral("Checking the download");
    case UpdatePhase::ready:
        return QStringLiteral("Downloaded and verified");
    case UpdatePhase::installing:
        return isInstaller(state) ? QStringLiteral("Installing")
                                  : QStringLiteral("Putting the new files in place");
    case UpdatePhase::restarting:
        // Not "updated" yet: the new version has still to start and prove itself.
        return QStringLiteral("Installed ") + offeredVersion(state) + QStringLiteral(", not started yet");
    default:
        return {};
    }
}

// Pairs each label with the action a press should carry out, so wording and behaviour are changed
// in one place. The braces fill icon, label, action, tonal and spinner in that order; fields left
// out keep their defaults from the struct.
MainButton mainButton(const UpdateState& state) {
    MainButton button;
    switch (state.phase) {
    case UpdatePhase::failed:
        button = {QStringLiteral("download"), QStringLiteral("Try the download again"), MainAction::download};
        break;
    case UpdatePhase::downloading:
        button = {QString(), QStringLiteral("Cancel download"), MainAction::cancel, true};
        break;
    // Keeps the label and style of the downloading phase so the button does not change as
    // verification starts, but carries no action.
    case UpdatePhase::verifying:
        button = {QString(), QStringLiteral("Cancel download"), MainAction::none, true};
        break;
    case UpdatePhase::ready:
        button = {QStringLiteral("install_desktop"),
                  QStringLiteral("Update to ") + offeredVersion(state) + QStringLiteral(" now"),
                  MainAction::install};
        break;
    case UpdatePhase::installing:
        button = {QString(), QStringLiteral("Installing"), MainAction::none, false, true};
        break;
    case UpdatePhase::restarting:
        // A restart can be asked for only while the countdown runs. At 0 the button stays as a
        // plain notice with no action.
        if (state.countdown >= 1)
            button = {QStringLiteral("restart_alt"),
                      QStringLiteral("Restarting in ") + QString::number(state.countdown) +
                          QStringLiteral(" s  ·  restart now"),
                      MainAction::restart};
        else
            button = {QStringLiteral("restart_alt"), QStringLiteral("Restarting"), MainAction::none};
        break;
    default: {
        // The size goes into the label when the state has a fitting file; otherwise it reads
        // "Download update".
        const QString size = sizeLabel(state);
        button = {QStringLiteral("download"),
                  QStringLiteral("Download ") + (size.isEmpty() ? QStringLiteral("update") : size),
                  MainAction::download};
        break;
    }
    }
    return button;
}

// Ready and installing differ by method, because only the installer route may bring up a Windows
// prompt. The default text also covers downloading, verifying and failed.
QString hint(const UpdateState& state) {
    switch (state.phase) {
    case UpdatePhase::ready:
        return isInstaller(state)
                   ? QStringLiteral(
                         "This copy sits under Program Files. The update installs to your user folder while "
                         "the "
                         "till stays open - Windows will ask for permission once, choose Yes - then the till "
                         "restarts on the new version. Every update after this is silent. Finish any bill "
                         "first.")
                   : QStringLiteral(
                         "The new files go in while the till stays open, then it restarts on the new "
                         "version. No Windows prompt. Finish any bill first.");
    case UpdatePhase::installing:
        return isInstaller(state) ? QStringLiteral("Installing. If Windows asks for permission, choose Yes.")
                                  : QStringLiteral("Putting the new files in place...");
    case UpdatePhase::restarting:
        return QStringLiteral("Installed. The till closes and opens again on ") + offeredVersion(state) +
               u'.';
    default:
        return QStringLiteral(
            "Nothing happens to the till until you press Update. The download runs in the background.");
    }
}

QString statusText(const UpdateState& state) {
    switch (state.phase) {
    case UpdatePhase::idle:
        // A check that ended back in idle with an error shows that error in place of "Not checked
        // yet".
        return state.error ? *state.error : QStringLiteral("Not checked yet");
    case UpdatePhase::checking:
        return QStringLiteral("Checking...");
    case UpdatePhase::upToDate:
        return QStringLiteral("Up to date");
    // Covers everything past a check, so the line still says a version is available while it
    // downloads or after a failure.
    default:
        return (state.manifest ? state.manifest->version : QStringLiteral("An update")) +
               QStringLiteral(" is available");
    }
}

// Follows the same cases as statusText, so the error colour appears exactly when the line shows
// the error; change the two together.
ThemeColor statusColor(const UpdateState& state) {
    switch (state.phase) {
    case UpdatePhase::idle:
        return state.error ? ThemeColor(&AppColorsTheme::error) : ThemeColor(&AppColorsTheme::textPrimary);
    case UpdatePhase::checking:
        return &AppColorsTheme::textPrimary;
    case UpdatePhase::upToDate:
        return &AppColorsTheme::success;
    default:
        return &AppColorsTheme::primary;
    }
}

// Must keep using offerInPlay, since the status line's click handler decides by it too.
QString statusButtonLabel(const UpdateState& state) {
    return offerInPlay(state) ? QStringLiteral("View") : QStringLiteral("Check now");
}

// During a check the label reads "Check now" but is disabled, so a second check can't be started
// from the line. The phases isBusy names disable it as well, whatever its label.
bool statusButtonEnabled(const UpdateState& state) {
    return state.phase != UpdatePhase::checking && !isBusy(state.phase);
}

} // namespace update_words
