/*
 * Builds the update panel once and then refills it from each update state. A state without a
 * manifest shows the "nothing to do" part, one with a manifest shows the scrolling offer, and the
 * two are never shown together. Wording, bar look and the main button's action come from
 * update_words, while clicks go to the update notifier, whose state changes come back through the
 * watch. The readers near the end report what the panel shows, and the last function opens it as a
 * side panel and waits for it to close.
 */
#include "features/update/update_panel.h"

#include "core/reusable_widget/close_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/progress_track.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/build_info.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/update/model/update_notifier.h"
#include "features/update/update_button.h"
#include "features/update/update_words.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Gives the label's text, or nothing when it or the part around it is hidden. Both are asked
// because hiding a parent does not mark its children as hidden. isHidden, unlike isVisible, also
// gives the right answer while the panel itself is not on screen.
QString shown(const QWidget* part, const QLabel* label) {
    return part->isHidden() || label->isHidden() ? QString() : label->text();
}

// The required-update banner: its text on a tint of the error colour.
class Banner : public PlainLabel {
public:
    explicit Banner(QWidget* parent) : PlainLabel(&AppColorsTheme::error, parent) {
        setObjectName(QStringLiteral("updateRequired"));
        setFont(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold));
        setWordWrap(true);
        setContentsMargins(14, 10, 14, 10);
        setText(QStringLiteral("This update is required. Older versions will stop working with the server."));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A faint tint only, so the error colour keeps its contrast; the edge carries the warning.
        QColor tint = AppColorsContext::colors(this).error;
        // Copied before the tint gets its alpha; the two strengths are set separately.
        QColor edge = tint;
        tint.setAlphaF(0.04);
        edge.setAlphaF(0.6);
        p.setPen(QPen(edge, 1));
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                          Metrics::Radius::control);
        // Qt allows one active painter on a widget at a time, so this one must end before the base
        // class paints the text over the tint.
        p.end();
        PlainLabel::paintEvent(event);
    }
};

} // namespace

UpdatePanel::UpdatePanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("updatePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1: the header.
    auto* header = new QWidget(this);
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(20, 18, 16, 14);
    top->setSpacing(12);
    top->addWidget(new PlainLabel(QString(), QStringLiteral("system_update"),
                                  AppFonts::icons(Metrics::IconSize::title), &AppColorsTheme::primary,
                                  header),
                   0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_title = PlainLabel::wrapped(QStringLiteral("updatePanelTitle"), QString(),
                                  AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                  &AppColorsTheme::textPrimary, header);
    m_subtitle =
        PlainLabel::wrapped(QStringLiteral("updatePanelSubtitle"), QString(),
                            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, header);
    names->addWidget(m_title);
    names->addWidget(m_subtitle);
    // The names take the width left between icon and close button, so a long title wraps and does
    // not push the button out.
    top->addLayout(names, 1);
    m_close = routeCloseButton(QStringLiteral("updatePanelClose"), Metrics::TextSize::icon, this, header);
    top->addWidget(m_close, 0, Qt::AlignTop);
    column->addWidget(header);

    // 2: a divider.
    column->addWidget(new Divider(Qt::Horizontal, this));

    // 3a: nothing to do.
    m_nothing = new QWidget(this);
    auto* nothing = new QVBoxLayout(m_nothing);
    nothing->setContentsMargins(20, 20, 20, 20);
    nothing->setSpacing(10);
    m_message = PlainLabel::wrapped(QStringLiteral("updateMessage"), QString(),
                                    AppFonts::text(Metrics::TextSize::label, QFont::DemiBold),
                                    &AppColorsTheme::textPrimary, m_nothing);
    m_lastChecked = PlainLabel::wrapped(QStringLiteral("updateLastChecked"), QString(),
                                        AppFonts::text(Metrics::TextSize::small),
                                        &AppColorsTheme::textTertiary, m_nothing);
    m_check = new UpdateButton(m_nothing);
    m_check->setObjectName(QStringLiteral("updateCheckNow"));
    connect(m_check, &QAbstractButton::clicked, this, [this] {
        runDetached(m_container.notifier(updateProvider).check(true), QStringLiteral("update check"));
    });
    nothing->addWidget(m_message);
    nothing->addWidget(m_lastChecked);
    nothing->addSpacing(6);
    nothing->addWidget(m_check);
    nothing->addStretch(1);
    // This part and the offer both have stretch 1. As one of them is hidden, the other gets the
    // whole height under the divider.
    column->addWidget(m_nothing, 1);

    // 3b: the offer, scrolling.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("updateOffer"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the wrapped labels break their lines there;
    // this is what lets the horizontal bar stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* offer = new QWidget;
    offer->setAutoFillBackground(false);
    auto* body = new QVBoxLayout(offer);
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(14);
    m_banner = new Banner(offer);
    body->addWidget(m_banner);

    m_notesBlock = new QWidget(offer);
    auto* notes = new QVBoxLayout(m_notesBlock);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(6);
    QFont spaced = AppFonts::text(Metrics::TextSize::tiny, QFont::Bold);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    notes->addWidget(new PlainLabel(QStringLiteral("updateNotesHeading"), QStringLiteral("WHAT'S NEW"),
                                    spaced, &AppColorsTheme::textTertiary, m_notesBlock));
    m_noteLines = new QVBoxLayout;
    m_noteLines->setSpacing(4);
    notes->addLayout(m_noteLines);
    body->addWidget(m_notesBlock);

    m_published =
        PlainLabel::wrapped(QStringLiteral("updatePublished"), QString(),
                            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, offer);
    body->addWidget(m_published);

    m_progress = new QWidget(offer);
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(0, 4, 0, 0);
    progress->setSpacing(8);
    m_bar = new ProgressTrack(m_progress);
    m_bar->setObjectName(QStringLiteral("updateBar"));
    m_bar->setFixedHeight(6);
    m_caption = PlainLabel::wrapped(QStringLiteral("updateCaption"), QString(),
                                    AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary,
                                    m_progress);
    progress->addWidget(m_bar);
    progress->addWidget(m_caption);
    body->addWidget(m_progress);
    // Moves the bar while work has no known fraction. It loops without end, so showOffer and
    // showNothingToDo must stop it when it is no longer wanted.
    m_sweep = new QVariantAnimation(this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(1200);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_bar->showSweep(value.toDouble()); });

    m_error = PlainLabel::wrapped(QStringLiteral("updateError"), QString(),
                                  AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                                  &AppColorsTheme::error, offer);
    body->addWidget(m_error);
    m_main = new UpdateButton(offer);
    m_main->setObjectName(QStringLiteral("updateMainButton"));
    connect(m_main, &QAbstractButton::clicked, this, [this] { press(); });
    body->addWidget(m_main);
    m_hint =
        PlainLabel::wrapped(QStringLiteral("updateHint"), QString(),
                            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, offer);
    body->addWidget(m_hint);
    body->addStretch(1);
    // Set once the layout is filled, as the scroll area needs the layout in place by then. It also
    // takes ownership of the offer, which was made without a parent.
    scroll->setWidget(offer);
    m_offer = scroll;
    column->addWidget(m_offer, 1);

    // Comes last because showState writes to the widgets made above; a state delivered earlier
    // would meet pointers not yet set.
    watch(container, this, updateProvider, [this](const UpdateState& state) { showState(state); });
}

// The header is refreshed for both parts, then the manifest alone decides which part shows. Just
// that part is filled; the hidden one keeps its old contents, which is why the readers below check
// for hidden parts.
void UpdatePanel::showState(const UpdateState& state) {
    m_title->setText(update_words::panelTitle(state));
    m_subtitle->setText(update_words::panelSubtitle(state));
    // While the state does not allow closing, the header's button is disabled rather than hidden.
    m_close->setEnabled(update_words::panelClosable(state));
    m_nothing->setVisible(!state.manifest);
    m_offer->setVisible(state.manifest.has_value());
    if (state.manifest)
        showOffer(state);
    else
        showNothingToDo(state);
}

void UpdatePanel::showNothingToDo(const UpdateState& state) {
    // With no manifest, a failed check has no offer to appear in, so its error takes the place of
    // the usual message and its colour changes with it.
    m_message->setText(state.error ? *state.error : QStringLiteral("You are on the latest version."));
    m_message->setRole(state.error ? ThemeColor(&AppColorsTheme::error)
                                   : ThemeColor(&AppColorsTheme::textPrimary));
    m_lastChecked->setVisible(state.lastChecked.has_value());
    if (state.lastChecked)
        m_lastChecked->setText(QStringLiteral("Last checked ") + update_words::clock(*state.lastChecked) +
                               u'.');
    const bool checking = state.phase == UpdatePhase::checking;
    m_check->setLook(QString(), QStringLiteral("Check now"), false, checking);
    // The button turns its ring and refuses clicks during a check, so a second one cannot be
    // started from here.
    m_check->setEnabled(!checking);
    // The bar is hidden with the offer, but its animation would go on firing unseen.
    m_sweep->stop();
}

// The state must hold a manifest, since it is dereferenced unchecked; showState calls this only
// when it does.
void UpdatePanel::showOffer(const UpdateState& state) {
    const UpdateManifest& manifest = *state.manifest;
    // Required means that this build is below the release's minimum: build 40 with a minimum of 42
    // shows the banner, build 42 does not.
    m_banner->setVisible(manifest.minBuild > kAppBuild);
    showNotes(manifest.notes);
    m_published->setVisible(manifest.publishedAt.has_value());
    if (manifest.publishedAt)
        m_published->setText(QStringLiteral("Published ") + update_words::day(*manifest.publishedAt) + u'.');

    const update_words::BarLook look = update_words::barLook(state);
    m_progress->setVisible(look != update_words::BarLook::none);
    m_caption->setText(update_words::progressCaption(state));
    if (look == update_words::BarLook::running) {
        // States may follow one another while the bar sweeps; a running sweep is left to go on
        // from where it is.
        if (m_sweep->state() != QAbstractAnimation::Running)
            m_sweep->start();
    } else {
        // Stopped before the fraction is drawn, or the sweep's next tick would paint over it. A
        // full bar ignores the state's progress and shows 1.0.
        m_sweep->stop();
        m_bar->showFraction(look == update_words::BarLook::full ? 1.0 : state.progress);
    }

    m_error->setVisible(state.error.has_value());
    m_error->setText(state.error.value_or(QString()));
    // press() asks the same function for the action, so what the button says and what it does
    // follow one rule. A button without an action is disabled.
    const update_words::MainButton button = update_words::mainButton(state);
    m_main->setLook(button.icon, button.label, button.tonal, button.spinner);
    m_main->setEnabled(button.action != update_words::MainAction::none);
    m_hint->setText(update_words::hint(state));
}

void UpdatePanel::showNotes(const QStringList& notes) {
    // Set before the early return below: a first release without notes equals the empty list held
    // at the start, and its heading must still be hidden.
    m_notesBlock->setVisible(!notes.isEmpty());
    // Unchanged notes keep their labels, so a state that only moves the progress does not rebuild
    // them.
    if (notes == m_shownNotes)
        return;
    m_shownNotes = notes;
    // takeAt hands the item over to the caller, and deleting an item does not delete its widget.
    // Both must go, the widget first, as it is reached through the item.
    while (QLayoutItem* item = m_noteLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& note : notes) {
        m_noteLines->addWidget(PlainLabel::wrapped(QStringLiteral("updateNote"), QStringLiteral("•  ") + note,
                                                   AppFonts::text(Metrics::TextSize::body),
                                                   &AppColorsTheme::textPrimary, m_notesBlock));
    }
}

// Decides from the state at the moment of the click, not from the look last drawn. Download,
// install and restart are tasks and run detached, with a name each; cancelling is a plain call.
void UpdatePanel::press() {
    UpdateNotifier& service = m_container.notifier(updateProvider);
    switch (update_words::mainButton(m_container.read(updateProvider)).action) {
    case update_words::MainAction::download:
        runDetached(service.download(), QStringLiteral("update download"));
        break;
    case update_words::MainAction::cancel:
        service.cancelDownload();
        break;
    case update_words::MainAction::install:
        runDetached(service.install(), QStringLiteral("update install"));
        break;
    case update_words::MainAction::restart:
        runDetached(service.restartNow(), QStringLiteral("update restart"));
        break;
    case update_words::MainAction::none:
        break;
    }
}

QString UpdatePanel::title() const {
    return m_title->text();
}
QString UpdatePanel::subtitle() const {
    return m_subtitle->text();
}
QString UpdatePanel::message() const {
    return shown(m_nothing, m_message);
}
QString UpdatePanel::lastChecked() const {
    return shown(m_nothing, m_lastChecked);
}
QString UpdatePanel::banner() const {
    return shown(m_offer, m_banner);
}
// Gives the notes as the manifest has them, without the bullets that the labels add.
QStringList UpdatePanel::notes() const {
    return m_offer->isHidden() || m_notesBlock->isHidden() ? QStringList() : m_shownNotes;
}
QString UpdatePanel::published() const {
    return shown(m_offer, m_published);
}
// The caption lies two parts deep, in the progress block inside the offer, so both are asked here
// instead of using shown().
QString UpdatePanel::caption() const {
    return m_offer->isHidden() || m_progress->isHidden() ? QString() : m_caption->text();
}
// Speaks for the offer alone; without a manifest the error is found in message().
QString UpdatePanel::error() const {
    return shown(m_offer, m_error);
}
QString UpdatePanel::hint() const {
    return shown(m_offer, m_hint);
}

// ----------------------------------------------------------------------------------------- showUpdatePanel

QCoro::Task<> showUpdatePanel(QWidget* context, ProviderContainer& container) {
    // Without a host for the context nothing opens and the task ends at once. The panel is made
    // after this check, so none is left over without an owner.
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec = side_panel_detail::spec(context, std::nullopt, QStringLiteral("Close"));
    spec.name = QStringLiteral("updatePanel");
    spec.transitionMs = UpdatePanel::kSlideMs;
    // A share of the host's width, rounded and then held between the two limits. It is worked out
    // once, at opening.
    const int width = std::clamp(int(std::lround(host->width() * UpdatePanel::kWidthShare)),
                                 UpdatePanel::kMinWidth, UpdatePanel::kMaxWidth);
    auto* panel = new SidePanelShell(width, new UpdatePanel(container));
    // The spec is moved into the push and must not be used after it.
    QCoro::Task<std::optional<bool>> closing = host->push<bool>(std::move(spec), panel);
    // Keeps the task going for as long as the panel is open; the answer it closes with is dropped.
    co_await std::move(closing);
}
