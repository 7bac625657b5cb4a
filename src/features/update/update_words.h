#pragma once

#include "core/theme/theme_color.h"
#include "features/update/model/update_state.h"

#include <QDateTime>
#include <QString>

// What the update chip, the update panel and the status line say about an UpdateState, so that the
// three read one state the same way.
namespace update_words {

// "9:30 am", "12:05 pm": local time on a 12-hour dial.
QString clock(const QDateTime& at);
// "2 May 2024": local day, short English month.
QString day(const QDateTime& at);

// A newer release is known and the last answer did not take it back (the phase is past a check).
bool offerInPlay(const UpdateState& state);
// The offered version, or "" without an offer.
QString offeredVersion(const UpdateState& state);
// The size label of the file that fits the method, or "".
QString sizeLabel(const UpdateState& state);

// The chip: its icon and label; "" while it takes no room.
QString chipIcon(const UpdateState& state);
QString chipLabel(const UpdateState& state);

// The panel's header.
QString panelTitle(const UpdateState& state);
QString panelSubtitle(const UpdateState& state);
// The close button is disabled while the file is checked, installed or the till restarts.
bool panelClosable(const UpdateState& state);

// The bar over the panel's caption.
enum class BarLook { none, share, running, full };
BarLook barLook(const UpdateState& state);
QString progressCaption(const UpdateState& state);

// The panel's one big button.
enum class MainAction { download, cancel, install, restart, none };
struct MainButton {
    QString icon;  // "" without one
    QString label; // the text, also while the spinner stands in for it
    MainAction action = MainAction::none;
    bool tonal = false; // the lighter style of the cancel button
    bool spinner = false;
};
MainButton mainButton(const UpdateState& state);

// The small print under the button.
QString hint(const UpdateState& state);

// The status line of the About pane.
QString statusText(const UpdateState& state);
ThemeColor statusColor(const UpdateState& state);
QString statusButtonLabel(const UpdateState& state);
bool statusButtonEnabled(const UpdateState& state);

} // namespace update_words
