/*
 * Builds the two cards that show and change which computer prints the tickets, and the dialogs
 * they open. State flows one way: the settings, hub mode and hub status providers call back into
 * rebuild(), which throws the old widgets away and builds new ones from a fresh read. Buttons
 * change nothing on the card themselves; they start detached coroutines that go through a
 * provider's notifier. Those coroutines can still be suspended in a dialog or a request when their
 * card is destroyed, so what they touch after a co_await has to be guarded or held locally.
 */
#include "features/settings/drawer/hub_cards.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/printing/model/hub_mode.h"
#include "features/settings/app_settings/app_settings_notifier.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

using namespace settings_pane;

// Empties a layout so that it can be filled again; the layout passed in stays alive. takeAt(0)
// hands over ownership of the item and returns null once nothing is left, which ends the loop.
// Widgets are deleted at once rather than later, so a pointer to one from an earlier build must
// not be kept across a rebuild.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A nested layout is its own item; its widgets belong to the card, so they go one by one.
        if (QLayout* inner = item->layout()) {
            // The inner layout is emptied first because deleting a layout does not delete the
            // widgets it arranged.
            clear(inner);
            delete inner;
        } else {
            // A stretch or spacing has no widget; widget() is then null and deleting null does
            // nothing.
            delete item->widget();
            delete item;
        }
    }
}

struct Status {
    QString icon; // none: a spinner
    QString line;
    // Names a theme colour instead of holding a fixed one; the status line uses it, and so does
    // the icon unless it is a spinner.
    ThemeColor role;
};

// Turns the switch and the registration phase into what the card shows. The switch is tested
// first, so a phase left over from earlier has no effect while the hub is off. A phase that none
// of the tests name falls through to the registering state at the end.
Status statusOf(bool on, const HubModeState& mode) {
    if (!on)
        return {
            QStringLiteral("radio_button_unchecked"),
            QStringLiteral("Off. This computer prints only its own tickets. Turn it on to print the phones' "
                           "tickets here too."),
            &AppColorsTheme::textSecondary};
    if (mode.phase == QLatin1String("waiting"))
        return {
            QStringLiteral("cloud_off"),
            QStringLiteral("No live connection to the server. This computer registers as the hub the moment "
                           "it connects."),
            &AppColorsTheme::error};
    if (mode.phase == QLatin1String("refused")) {
        // A refusal may come without a detail; the empty string lets the search and the joining
        // below work on plain text.
        const QString detail = mode.detail.value_or(QString());
        // A detail containing "Not allowed" is replaced by advice about the permission. Another
        // one is shown as it came: "Name taken" gives "Not accepted: Name taken."
        return {QStringLiteral("error"),
                detail.contains(QLatin1String("Not allowed"))
                    ? QStringLiteral("Not accepted: this account needs the Manage printers permission.")
                    : QStringLiteral("Not accepted: ") + detail + u'.',
                &AppColorsTheme::error};
    }
    if (mode.phase == QLatin1String("serving"))
        return {QStringLiteral("check_circle"),
                QStringLiteral("Serving. Tickets from the phones print from here."),
                &AppColorsTheme::success};
    // The empty icon is the signal by which rebuild() picks a spinner.
    return {QString(), QStringLiteral("Registering with the server..."), &AppColorsTheme::textSecondary};
}

QString quoted(const QString& label) {
    return u'"' + label + u'"';
}

// The small rounded tag that marks this computer in the hub list.
class HubTag : public PlainLabel {
public:
    HubTag(const QString& objectName, const QString& text, QWidget* parent)
        : PlainLabel(objectName, text, AppFonts::text(Metrics::TextSize::tiny, QFont::DemiBold),
                     &AppColorsTheme::primary, parent) {
        // These margins are the space between the text and the edge of the pill painted behind it.
        setContentsMargins(8, 2, 8, 2);
        // Keeps the tag at the size of its text, so the layout gives spare width to the hub name
        // beside it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class paints the text. A widget
            // can have only one active painter at a time, so without the block the base class
            // could not open its own.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor face = AppColorsContext::colors(this).primary;
            face.setAlphaF(0.12);
            // Half a pixel is taken off each side and the radius is half the remaining height,
            // which makes the ends full half circles: a tag 20 high gives an area 19 high and a
            // radius of 9.5.
            const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const qreal radius = area.height() / 2;
            QPainterPath shape;
            shape.addRoundedRect(area, radius, radius);
            p.fillPath(shape, face);
        }
        PlainLabel::paintEvent(event);
    }
};

} // namespace

bool isThisComputer(const HubDevice& hub, const QString& fingerprint, const QString& label) {
    // The label counts only when the hub reports no id. Two computers that share the label
    // "Counter" but have different ids are therefore told apart, and a hub with an id never
    // matches while this computer's fingerprint is still empty.
    return hub.id.isEmpty() ? hub.label == label : hub.id == fingerprint;
}

// -------------------------------------------------------------------------------------- ThisMachineCard

ThisMachineCard::ThisMachineCard(ProviderContainer& container, QWidget* parent)
    : Card(nullptr, Card::kPadding, parent), m_container(container) {
    setObjectName(QStringLiteral("thisMachineCard"));
    // The changing part sits in its own widget, so rebuild() can clear that widget's layout and
    // leave the card's padded outer layout alone.
    m_content = new QWidget(this);
    new QVBoxLayout(m_content);
    m_content->layout()->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(m_content);
    // Both watches lead to the same rebuild(), since the text and the buttons depend on the switch
    // and the phase together. The constructor adds no content of its own.
    watch(container, this, appSettingsProvider, [this](const AppSettings&) { rebuild(); });
    watch(container, this, hubModeProvider, [this](const HubModeState&) { rebuild(); });
}

// Draws the card from the top down: title, status, an optional hint, the buttons and, only while
// the hub is on, the name section. Both providers are read again here because either one may have
// caused the call.
void ThisMachineCard::rebuild() {
    const AppSettings settings = m_container.read(appSettingsProvider);
    const HubModeState mode = m_container.read(hubModeProvider);
    const bool on = settings.hubEnabled;
    // True for each phase but "serving" while the switch is on, so a refused registration counts
    // as waiting too and gets the log hint and the retry button.
    const bool waiting = on && mode.phase != QLatin1String("serving");
    // The cast holds because the constructor gave m_content a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    clear(column);
    column->setSpacing(10);
    column->addWidget(PlainLabel::wrapped(
        QStringLiteral("hubCardTitle"), QStringLiteral("This computer as the print hub"),
        AppFonts::text(Metrics::TextSize::body, QFont::Bold), &AppColorsTheme::textPrimary, m_content));
    const Status status = statusOf(on, mode);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    QWidget* icon = nullptr;
    if (status.icon.isEmpty())
        icon = new Spinner(18, 2, Spinner::Tone::quiet, m_content);
    else
        icon = new PlainLabel(QString(), status.icon, AppFonts::icons(Metrics::IconSize::medium), status.role,
                              m_content);
    // Spinner and icon label share one object name, so a lookup by name finds the widget in either
    // state.
    icon->setObjectName(QStringLiteral("hubStatusIcon"));
    statusRow->addWidget(icon, 0, Qt::AlignTop);
    statusRow->addWidget(PlainLabel::wrapped(QStringLiteral("hubStatusLine"), status.line,
                                             AppFonts::text(Metrics::TextSize::small), status.role,
                                             m_content),
                         1);
    column->addLayout(statusRow);
    if (waiting)
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("hubLogHint"), QStringLiteral("Every step is in the Print log below."),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, m_content));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    if (!on) {
        // A click handler cannot wait for a coroutine, so the task is handed to runDetached with a
        // short name for the operation.
        auto* start = new TonalButton(
            QStringLiteral("hubStart"), QStringLiteral("print"),
            QStringLiteral("Make this computer the print hub"),
            [this] { runDetached(set(true), QStringLiteral("hub on")); }, m_content);
        start->setFilled(&AppColorsTheme::primary, &AppColorsTheme::onPrimary);
        buttons->addWidget(start);
        buttons->addStretch(1);
    } else {
        // Once the hub is serving there is nothing to retry, and the stop button has the row to
        // itself.
        if (waiting) {
            auto* retry = new TonalButton(
                QStringLiteral("hubRetry"), QStringLiteral("refresh"), QStringLiteral("Try again"),
                [this] {
                    runDetached(m_container.notifier(hubModeProvider).retry(), QStringLiteral("hub retry"));
                },
                m_content);
            retry->setFilled(&AppColorsTheme::primary, &AppColorsTheme::onPrimary);
            // TonalButton fixes its own width by default. Expanding here, with the equal stretch
            // of 1, lets the two buttons share the row.
            retry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            buttons->addWidget(retry, 1);
        }
        auto* stop = new TonalButton(
            QStringLiteral("hubStop"), QStringLiteral("stop"), QStringLiteral("Stop being the hub"),
            [this] { runDetached(set(false), QStringLiteral("hub off")); }, m_content);
        stop->setOutlined();
        stop->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(stop, 1);
    }
    column->addLayout(buttons);
    // The name and id are of use only while other devices can see this computer as a hub.
    if (!on)
        return;
    column->addWidget(new Divider(Qt::Horizontal, m_content));
    auto* labelRow = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(PlainLabel::wrapped(QStringLiteral("hubLabel"), settings.hubLabel,
                                         AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                         &AppColorsTheme::textPrimary, m_content));
    // The id is added once there is one: fingerprint "A1" gives "Name other devices see. Id A1."
    names->addWidget(PlainLabel::wrapped(
        QStringLiteral("hubLabelNote"),
        settings.hubFingerprint.isEmpty()
            ? QStringLiteral("Name other devices see.")
            : QStringLiteral("Name other devices see. Id ") + settings.hubFingerprint + u'.',
        AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, m_content));
    labelRow->addLayout(names, 1);
    // The label is captured by value, so the dialog opens with the name that was on the card when
    // this button was built.
    labelRow->addWidget(new TonalButton(
        QStringLiteral("hubRename"), QString(), QStringLiteral("Rename"),
        [this, label = settings.hubLabel] { runDetached(rename(label), QStringLiteral("hub rename")); },
        m_content));
    column->addLayout(labelRow);
}

// Runs in three steps: a question if another hub would be replaced, storing the switch, then the
// notice about restarting the other devices. Declining the question ends the run before anything
// is stored.
QCoro::Task<> ThisMachineCard::set(bool on) {
    LiveGuard self(this);
    // The handle is taken before the first co_await and can be tested afterwards, which the plain
    // reference in m_container cannot.
    const ContainerHandle container = m_container.handle();
    if (on) {
        const AppSettings settings = container->read(appSettingsProvider);
        const HubStatus status = container->read(hubStatusProvider);
        const HubDevice* primary = status.primary();
        // No question is asked when no hub is active or when the active one is already this
        // computer. With fingerprint "A1", an active hub with id "B2" leads to the question and
        // one with id "A1" does not.
        if (primary && !isThisComputer(*primary, settings.hubFingerprint, settings.hubLabel)) {
            const QString label = quoted(primary->label);
            QCoro::Task<bool> asking =
                confirmAction(this, QStringLiteral("Replace ") + label + QStringLiteral(" as the print hub?"),
                              label +
                                  QStringLiteral(" is printing the restaurant's tickets right now. This "
                                                 "computer will take over and ") +
                                  label +
                                  QStringLiteral(" will stop. Restart the app on the other devices "
                                                 "afterwards so they pick up the change."),
                              QStringLiteral("Replace"));
            const bool yes = co_await std::move(asking);
            // While the question was open the card or the container may have gone, so both are
            // tested along with the answer.
            if (!yes || !self || !container)
                co_return;
        }
    }
    QCoro::Task<void> storing = container->notifier(appSettingsProvider).setHubEnabled(on);
    co_await std::move(storing);
    // The switch is stored by now; only the notice is dropped if the card is gone, because it
    // needs the card as its context.
    if (!self)
        co_return;
    QCoro::Task<> notice = showHubChangedNotice(this, on);
    co_await std::move(notice);
}

// Asks for a new name and stores it. After the co_await the code uses only locals and never the
// card, so a name entered in the dialog is stored even if the card has been destroyed meanwhile,
// provided the container is still there.
QCoro::Task<> ThisMachineCard::rename(QString current) {
    const ContainerHandle container = m_container.handle();
    RouteHost* host = RouteHost::enclosing(this);
    // Prefers the host around this card and falls back to the shared one. With neither there is
    // nowhere to show the dialog, and the name stays as it is.
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return;
    auto* card = new QuestionCard(QStringLiteral("Name this hub"), QString(), 420);
    auto* field = new QLineEdit(current, card);
    field->setObjectName(QStringLiteral("hubNameField"));
    field->setPlaceholderText(QStringLiteral("Counter computer"));
    // Index 1 puts the field straight after the first item of the card's layout.
    static_cast<QVBoxLayout*>(card->layout())->insertWidget(1, field);
    card->layout()->setContentsMargins(0, 0, 0, 0);
    DialogButton* cancel = card->addButton(QStringLiteral("Cancel"), QStringLiteral("hubNameCancel"),
                                           DialogButtonStyle::outlined);
    DialogButton* save =
        card->addButton(QStringLiteral("Save"), QStringLiteral("hubNameSave"), DialogButtonStyle::filled);
    QObject::connect(cancel, &QAbstractButton::clicked, card, [card] { Route::of(card)->dismiss(); });
    // Save and the Return key share this handler. The type given to finish must agree with the one
    // in push below, which is QString in both.
    auto done = [card, field] { Route::of(card)->finish<QString>(field->text()); };
    QObject::connect(save, &QAbstractButton::clicked, card, done);
    QObject::connect(field, &QLineEdit::returnPressed, card, done);
    RouteSpec spec;
    spec.opener = this;
    spec.name = QStringLiteral("hubRename");
    QCoro::Task<std::optional<QString>> asking = host->push<QString>(std::move(spec), card);
    const std::optional<QString> name = co_await std::move(asking);
    // No value means the dialog was closed without saving. A field saved empty still has a value,
    // so it goes on to setHubLabel as an empty string.
    if (!name || !container)
        co_return;
    QCoro::Task<void> storing = container->notifier(appSettingsProvider).setHubLabel(*name);
    co_await std::move(storing);
}

// ---------------------------------------------------------------------------------------------- HubCard

HubCard::HubCard(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("hubCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // A change in the list of hubs rebuilds all the rows.
    watch(container, this, hubStatusProvider, [this](const HubStatus&) { rebuild(); });
    listenTo(container, this, appSettingsProvider,
             [this](const AppSettings* previous, const AppSettings& next) {
                 // Of the settings, the rows use only the fingerprint, to tag this computer.
                 // Comparing it with the previous one spares a rebuild when something else
                 // changes, such as the hub label.
                 if (!previous || previous->hubFingerprint != next.hubFingerprint)
                     rebuild();
             });
}

// Shows either a note that no hub is online or one card with a row for each hub.
void HubCard::rebuild() {
    clear(m_column);
    // This local copy stays alive for the whole loop, so the references to its hubs below remain
    // valid.
    const HubStatus status = m_container.read(hubStatusProvider);
    if (status.hubs.isEmpty()) {
        m_column->addWidget(new Note(QStringLiteral("No print hub online."),
                                     QStringLiteral("Nothing can print until one is on.")));
        return;
    }
    const QString fingerprint = m_container.read(appSettingsProvider).hubFingerprint;
    // Created without a parent; the Card at the end takes it over through its layout.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    for (qsizetype i = 0; i < status.hubs.size(); ++i) {
        const HubDevice& hub = status.hubs[i];
        // The active hub is recognised by its place alone, so the order of status.hubs matters
        // here.
        const bool active = i == 0;
        // Dividers go between rows only: three hubs get two dividers.
        if (i > 0)
            rows->addWidget(new Divider(Qt::Horizontal, list));
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("hubRow"));
        row->setProperty("hubId", hub.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new PlainLabel(
            QStringLiteral("hubDot"),
            active ? QStringLiteral("circle") : QStringLiteral("radio_button_unchecked"), AppFonts::icons(12),
            active ? ThemeColor(&AppColorsTheme::success) : ThemeColor(&AppColorsTheme::textTertiary), row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* name = new PlainLabel(QStringLiteral("hubName"), hub.label,
                                    AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                    &AppColorsTheme::textPrimary, row);
        // With an Ignored width the text no longer sets a minimum, so a long name cannot push the
        // tag or the button out of the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->addWidget(name, 1);
        // The tag goes by id alone, without the fallback to labels that isThisComputer has. A
        // computer with no fingerprint yet gets no tag.
        if (!fingerprint.isEmpty() && hub.id == fingerprint)
            top->addWidget(new HubTag(QStringLiteral("hubThisComputer"), QStringLiteral("This computer"), row));
        texts->addLayout(top);
        // Joins only the parts that exist: details "Till" and id "A1" give "Till - stamps A1", and
        // with neither the second line is left out.
        QStringList details;
        if (!hub.details().isEmpty())
            details.append(hub.details());
        if (!hub.id.isEmpty())
            details.append(QStringLiteral("stamps ") + hub.id);
        if (!details.isEmpty()) {
            auto* under = new PlainLabel(QStringLiteral("hubDetails"), details.join(QStringLiteral(" - ")),
                                         AppFonts::text(Metrics::TextSize::caption),
                                         &AppColorsTheme::textTertiary, row);
            under->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(under);
        }
        line->addLayout(texts, 1);
        // The active row states that it prints; the others offer a button instead. That button's
        // handler captures its own copy of the hub, since the list it came from ends with this
        // function.
        if (active)
            line->addWidget(new PlainLabel(QStringLiteral("hubPrinting"), QStringLiteral("Printing"),
                                           AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                                           &AppColorsTheme::success, row));
        else
            line->addWidget(new TonalButton(
                QStringLiteral("hubUse"), QString(), QStringLiteral("Use this one"),
                [this, hub] { runDetached(makeActive(hub), QStringLiteral("hub make active")); }, row));
        rows->addWidget(row);
    }
    m_column->addWidget(new Card(list));
}

// The hub is passed by value so that the coroutine keeps its own copy. A status change during the
// request can rebuild the rows and delete the button that started it, and the label is still
// needed for the message.
QCoro::Task<> HubCard::makeActive(HubDevice hub) {
    LiveGuard self(this);
    QCoro::Task<bool> asking = m_container.notifier(hubStatusProvider).makeActive(hub.id);
    const bool taken = co_await std::move(asking);
    // The toasts use this card as their context, so nothing is shown if it was destroyed during
    // the request.
    if (!self)
        co_return;
    if (taken)
        AppToast::success(this, QStringLiteral("Printing now goes to ") + hub.label + u'.');
    else
        AppToast::error(this, QStringLiteral("That device did not take it. It may have just gone offline."));
}

// ------------------------------------------------------------------------------------ the notice

QCoro::Task<> showHubChangedNotice(QWidget* context, bool on) {
    // A null context is accepted: the lookup is skipped and the shared host is used.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return;
    auto* card =
        new QuestionCard(on ? QStringLiteral("This computer is now the print hub")
                            : QStringLiteral("This computer is no longer the print hub"),
                         QStringLiteral("Restart the app on every other device now - the phones and any "
                                        "other till - so they pick up the change. Until they do, a device "
                                        "may keep printing the old way."),
                         420);
    // The steps go into a tinted note with no action label, so it gets no button of its own.
    auto* box = new Note(QString(),
                         QStringLiteral("On each phone: close the Kelvane app fully and open it again. "
                                        "Then send one test ticket."),
                         QString(), {}, card);
    box->setObjectName(QStringLiteral("hubNoticeSteps"));
    static_cast<QVBoxLayout*>(card->layout())->insertWidget(1, box);
    DialogButton* understood = card->addButton(QStringLiteral("Understood"), QStringLiteral("hubNoticeOk"),
                                               DialogButtonStyle::filled);
    understood->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(understood, &QAbstractButton::clicked, card,
                     [card] { Route::of(card)->finish<bool>(true); });
    RouteSpec spec;
    spec.opener = context;
    spec.name = QStringLiteral("hubChangedNotice");
    QCoro::Task<std::optional<bool>> showing = host->push<bool>(std::move(spec), card);
    // The result is ignored. The wait only keeps the caller suspended until the notice is closed,
    // however that happens.
    co_await std::move(showing);
}
