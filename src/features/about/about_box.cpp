/*
 * Builds the about box and runs it as a route. The constructor lays out the header, the contact
 * rows and the notes area once; after that two provider watches drive the display, one switching
 * the header between an update pill and a status line, the other rebuilding the release cards.
 * Pressing the pill ends the route with true, and showAppAbout, which is waiting for that result,
 * then opens the update panel. The small read-back methods report what the box is set to show,
 * taken from the widgets themselves.
 */
#include "features/about/about_box.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/close_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/build_info.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/update/model/update_notifier.h"
#include "features/update/update_button.h"
#include "features/update/update_panel.h"
#include "features/update/update_words.h"
#include "platform/outside_links.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kAboutLogo = QStringLiteral(":/assets/icon/app_logo_transparent.png");
constexpr int kLogoSize = 64;

// The logo with rounded corners.
class Logo : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent), m_image(kAboutLogo) {
        setObjectName(QStringLiteral("aboutLogo"));
        setFixedSize(kLogoSize, kLogoSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Metrics::Radius::panel, Metrics::Radius::panel);
        // The picture is drawn as a full square, so it is this clip that rounds its corners.
        p.setClipPath(shape);
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        // If the image could not be loaded, a glyph from the icon font on the primary colour takes
        // its place, at the same size and with the same corners.
        if (m_image.isNull()) {
            p.fillPath(shape, colors.primary);
            p.setFont(AppFonts::icons(34));
            p.setPen(colors.onPrimary);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("point_of_sale"));
            return;
        }
        p.drawPixmap(rect(), m_image);
    }

private:
    QPixmap m_image;
};

// "Update 1.0.25 available" on the primary colour.
class UpdatePill : public PaintedButton {
public:
    explicit UpdatePill(QWidget* parent) : PaintedButton(parent) {
        setObjectName(QStringLiteral("aboutUpdatePill"));
        // The pill can be reached with the Tab key, but a mouse click does not move the focus to
        // it.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // From the left: 12 of padding, 18 for the icon, 6 of gap, the text, then 14 of padding. A
        // text 140 wide gives 190. paintEvent draws with the same numbers, its text starting at 36
        // = 12 + 18 + 6, so the two must change together.
        return {12 + 18 + 6 + QFontMetrics(font()).horizontalAdvance(text()) + 14, 30};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A radius of half the height makes the ends full half circles: 15 at the hinted height of
        // 30.
        shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(shape, isHovered() || isDown() ? colors.primary.darker(110) : colors.primary);
        if (hasKeyboardFocus())
            paintFocusRing(p, QRectF(rect()), height() / 2.0);
        p.setPen(colors.onPrimary);
        p.setFont(AppFonts::icons(Metrics::IconSize::medium));
        p.drawText(QRect(12, 0, 18, height()), Qt::AlignCenter, QStringLiteral("download"));
        // Back from the icon font to the widget's own, the one sizeHint measured the text with;
        // another font here could cut the text off.
        p.setFont(font());
        p.drawText(QRect(36, 0, width() - 36, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// A rounded tile: the contact rows and the release cards.
class Tile : public LaidOutButton {
public:
    Tile(bool tappable, QWidget* parent) : LaidOutButton(parent), m_tappable(tappable) {
        setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
        if (!tappable) {
            setCursor(Qt::ArrowCursor);
            // Mouse events pass through a tile that can't be tapped, and through its children, to
            // whatever lies beneath, so it shows no hover and takes no clicks.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    void setFilled(bool filled) {
        m_filled = filled;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on the path. Half a pixel of inset puts the whole stroke inside
        // the widget and on whole pixels, where otherwise the outer half would be cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A filled tile has neither border nor hover colour, even if it is tappable.
        if (m_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.surfaceAlt);
        } else {
            p.setPen(QPen(colors.borderLight, 1));
            p.setBrush(m_tappable && (isHovered() || isDown()) ? colors.hover : QColor(Qt::transparent));
        }
        p.drawRoundedRect(box, Metrics::Radius::card, Metrics::Radius::card);
        if (hasKeyboardFocus())
            paintFocusRing(p, box, Metrics::Radius::card);
    }

private:
    bool m_tappable;
    bool m_filled = false;
};

// One release: "Version" and its tags, the date at the right, then the notes.
Tile* releaseCard(const ChangelogEntry& entry, QWidget* parent) {
    // Releases are matched by build number, not by version text. With build 40 running, 41 is
    // tagged as available, 40 as this one, and 39 gets no tag.
    const bool thisOne = entry.build == kAppBuild;
    const bool available = entry.build > kAppBuild;
    auto* card = new Tile(false, parent);
    card->setObjectName(QStringLiteral("aboutRelease"));
    card->setFilled(thisOne);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Collects the card's words in reading order as the labels are made. They end up in the
    // "described" property, which AboutBox::releases reads back.
    QStringList described{QStringLiteral("Version ") + entry.version};
    row->addWidget(new PlainLabel(QStringLiteral("releaseVersion"), described.first(),
                                  AppFonts::text(Metrics::TextSize::label, QFont::Bold),
                                  &AppColorsTheme::textPrimary, card));
    // Adds the label and records its words in one step, so the description can't differ from what
    // the card shows. It must run before the stretch below for the tag to sit beside the version.
    auto tag = [&](const QString& words, ThemeColor role) {
        QFont spaced = AppFonts::text(10, QFont::Bold);
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
        row->addWidget(new PlainLabel(QStringLiteral("releaseTag"), words, spaced, role, card), 0,
                       Qt::AlignVCenter);
        described << words;
    };
    if (available)
        tag(QStringLiteral("AVAILABLE"), &AppColorsTheme::textTertiary);
    if (thisOne)
        tag(QStringLiteral("THIS ONE"), &AppColorsTheme::primary);
    row->addStretch(1);
    // A release without a date gets no label and no empty place in the description.
    if (!entry.date.isEmpty()) {
        row->addWidget(new PlainLabel(QStringLiteral("releaseDate"), entry.date,
                                      AppFonts::text(Metrics::TextSize::caption),
                                      &AppColorsTheme::textSecondary, card));
        described << entry.date;
    }
    column->addLayout(row);
    for (const QString& note : entry.notes) {
        column->addWidget(PlainLabel::wrapped(QStringLiteral("releaseNote"), QStringLiteral("•  ") + note,
                                              AppFonts::text(Metrics::TextSize::small),
                                              &AppColorsTheme::textSecondary, card));
        described << note;
    }
    // The running version 1.0.25 with no date and the single note "Faster start" becomes "Version
    // 1.0.25|THIS ONE|Faster start". The notes go in without their bullet.
    card->setProperty("described", described.join(u'|'));
    return card;
}

} // namespace

AboutBox::AboutBox(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("aboutBox"));
    auto* column = new QVBoxLayout(this);
    // The body scrolls above the rounded bottom corners, never over them.
    column->setContentsMargins(0, 0, 0, Metrics::Radius::dialog);
    column->setSpacing(0);

    // 1: the header.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("aboutHeader"));
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(24, 22, 16, 18);
    top->setSpacing(16);
    top->addWidget(new Logo(header), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    lines->addWidget(new PlainLabel(QStringLiteral("aboutName"), QStringLiteral("Kelvane POS"),
                                    AppFonts::text(Metrics::TextSize::headline, QFont::Bold),
                                    &AppColorsTheme::textPrimary, header));
    lines->addWidget(new PlainLabel(
        QStringLiteral("aboutVersion"),
        QStringLiteral("Version ") + QLatin1String(kAppVersion) + QStringLiteral("  ·  build ") +
            QString::number(kAppBuild) + QStringLiteral("  ·  Windows"),
        AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, header));

    // The update line: the pill, or the status with its link.
    auto* pill = new UpdatePill(header);
    pill->setFont(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold));
    // The pill opens nothing itself: it ends the route with true and leaves the rest to
    // showAppAbout. When the box is not inside a route, the click does nothing.
    connect(pill, &QAbstractButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->finish<bool>(true);
    });
    // showUpdate and updatePill cast this member to QAbstractButton without a check, so whatever
    // is stored here must be a button.
    m_pill = pill;
    // Shares a row with the pill. showUpdate shows one of the two and hides the other.
    m_upToDate = new QWidget(header);
    auto* status = new QHBoxLayout(m_upToDate);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    status->addWidget(new PlainLabel(QString(), QStringLiteral("check_circle"),
                                     AppFonts::icons(Metrics::IconSize::medium), &AppColorsTheme::success,
                                     m_upToDate));
    m_status = new PlainLabel(QStringLiteral("aboutUpdateStatus"), QString(),
                              AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                              &AppColorsTheme::textPrimary, m_upToDate);
    status->addWidget(m_status);
    m_check = new UpdateLink(QStringLiteral("Check now"), QString(), m_upToDate);
    m_check->setObjectName(QStringLiteral("aboutCheckNow"));
    connect(m_check, &QAbstractButton::clicked, this, [this] {
        // A click handler can't wait for the check, so it runs detached. The box changes when the
        // watch on updateProvider reports a new state, not when this call returns.
        runDetached(m_container.notifier(updateProvider).check(true), QStringLiteral("update check"));
    });
    status->addWidget(m_check);
    status->addStretch(1);
    auto* updateRow = new QHBoxLayout;
    updateRow->setContentsMargins(0, 4, 0, 0);
    updateRow->addWidget(m_pill);
    updateRow->addWidget(m_upToDate);
    updateRow->addStretch(1);
    lines->addLayout(updateRow);
    top->addLayout(lines, 1);

    top->addWidget(routeCloseButton(QStringLiteral("aboutClose"), Metrics::TextSize::icon, this, header), 0,
                   Qt::AlignTop);
    column->addWidget(header);

    // 2: a divider.
    column->addWidget(new Divider(Qt::Horizontal, this));

    // 3: the scrolling body.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("aboutBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, so long notes wrap instead of running out of
    // sight; the horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* blocks = new QVBoxLayout(body);
    blocks->setContentsMargins(24, 20, 24, 24);
    blocks->setSpacing(10);
    blocks->addWidget(new PlainLabel(QStringLiteral("aboutEyebrow"), QStringLiteral("SUPPORT"),
                                     Metrics::font(Metrics::Text::eyebrow), &AppColorsTheme::textTertiary,
                                     body));
    // contactRow makes each tile a child of the box; adding it to this layout moves it into the
    // body, so it scrolls with the rest.
    for (const SupportContact& contact : supportContacts())
        blocks->addWidget(contactRow(contact));
    blocks->addSpacing(12);
    blocks->addWidget(new PlainLabel(QStringLiteral("aboutEyebrow"), QStringLiteral("WHAT CHANGED"),
                                     Metrics::font(Metrics::Text::eyebrow), &AppColorsTheme::textTertiary,
                                     body));
    m_spinner = new QWidget(body);
    auto* spinning = new QHBoxLayout(m_spinner);
    spinning->setContentsMargins(0, 20, 0, 20);
    spinning->addStretch(1);
    spinning->addWidget(new Spinner(22, 2.5, Spinner::Tone::accent, m_spinner));
    spinning->addStretch(1);
    blocks->addWidget(m_spinner);
    m_notesMessage =
        PlainLabel::wrapped(QStringLiteral("aboutNotesMessage"), QString(),
                            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, body);
    blocks->addWidget(m_notesMessage);
    // A layout of its own for the release cards, so showNotes can empty it without touching the
    // contacts, the spinner or the message.
    m_notes = new QVBoxLayout;
    m_notes->setSpacing(14);
    blocks->addLayout(m_notes);
    blocks->addStretch(1);
    // The body was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(body);
    m_scroll = scroll;
    column->addWidget(scroll, 1);

    // The watches come last because their callbacks use the pill, the status line, the spinner,
    // the message and the notes layout, which must all exist by then.
    watch(container, this, updateProvider, [this](const UpdateState& state) { showUpdate(state); });
    watch(container, this, changelogProvider,
          [this](const AsyncValue<QList<ChangelogEntry>>& notes) { showNotes(notes); });
}

QWidget* AboutBox::contactRow(const SupportContact& contact) {
    auto* tile = new Tile(true, this);
    tile->setObjectName(QStringLiteral("aboutContact"));
    tile->setAccessibleName(contact.caption);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(12);
    auto* icon = new PlainLabel(QString(), contact.icon, AppFonts::icons(Metrics::TextSize::icon),
                                &AppColorsTheme::primary, tile);
    // The icon and both labels let the mouse through, so a press on them counts as a press on the
    // tile. The copy link is left as it is and takes its own clicks.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* shown = new PlainLabel(QStringLiteral("contactValue"), contact.shown,
                                 AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                 &AppColorsTheme::textPrimary, tile);
    auto* caption =
        new PlainLabel(QStringLiteral("contactCaption"), contact.caption,
                       AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, tile);
    for (PlainLabel* label : {shown, caption}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(label);
    }
    row->addLayout(words, 1);
    auto* copy = new UpdateLink(QStringLiteral("Copy"), QStringLiteral("content_copy"), tile);
    copy->setObjectName(QStringLiteral("contactCopy"));
    row->addWidget(copy, 0, Qt::AlignVCenter);

    // The click comes long after this function has returned, so the handlers hold their own copies
    // rather than the contact reference. What is shown, what is opened and what is copied are
    // three separate values of the contact.
    const QUrl link = contact.link;
    connect(tile, &QAbstractButton::clicked, tile, [link] { openExternal(link); });
    const QString copied = contact.copied;
    connect(copy, &QAbstractButton::clicked, this, [this, copied] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(copied);
        // The text is copied either way; the toast needs a box that is on screen.
        if (isVisible())
            AppToast::show(this, QStringLiteral("Copied ") + copied, ToastType::info, ToastDuration::brief);
    });
    return tile;
}

void AboutBox::showUpdate(const UpdateState& state) {
    // This one answer decides which half of the update line is seen. While an offer is in play the
    // function returns early and the hidden status keeps its old words; they are set afresh before
    // it shows again.
    const bool inPlay = update_words::offerInPlay(state);
    m_pill->setVisible(inPlay);
    m_upToDate->setVisible(!inPlay);
    if (inPlay) {
        auto* pill = static_cast<QAbstractButton*>(m_pill);
        pill->setText(QStringLiteral("Update ") + update_words::offeredVersion(state) +
                      QStringLiteral(" available"));
        pill->setAccessibleName(pill->text());
        // The width in sizeHint depends on the text, so the layout has to be told to ask for it
        // again.
        pill->updateGeometry();
        return;
    }
    const bool checking = state.phase == UpdatePhase::checking;
    m_status->setText(checking ? QStringLiteral("Checking for updates...") : QStringLiteral("Up to date"));
    // Disabled during a check, so the link can't start a second one on top of it.
    m_check->setEnabled(!checking);
}

void AboutBox::showNotes(const AsyncValue<QList<ChangelogEntry>>& notes) {
    // Deleting a layout item does not delete the widget it holds, so each card is deleted as well.
    // Without this, every new value would add its cards below the old ones.
    while (QLayoutItem* item = m_notes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A reload that still holds an earlier value doesn't count as loading, so the old notes stay
    // up without a spinner. With no value there is either the spinner or the failure message; with
    // an empty list, the "no notes yet" message; with three entries, three cards and no message.
    const bool loading = notes.isLoading() && !notes.hasValue();
    m_spinner->setVisible(loading);
    QString message;
    if (!loading && !notes.hasValue())
        message = QStringLiteral("Could not load the release notes.");
    else if (notes.hasValue() && notes.value().isEmpty())
        message = QStringLiteral("No release notes yet. They appear here once this till has been online.");
    m_notesMessage->setText(message);
    m_notesMessage->setVisible(!message.isEmpty());
    if (notes.hasValue())
        for (const ChangelogEntry& entry : notes.value())
            m_notes->addWidget(releaseCard(entry, m_scroll));
    // The cards and the message change the height sizeHint works out, so the parent layout must
    // ask again.
    updateGeometry();
}

QAbstractButton* AboutBox::updatePill() const {
    // isHidden tells whether the pill itself was switched off. isVisible would also be false
    // whenever the box around it is not on screen, and the answer would then depend on the box
    // being shown.
    return m_pill->isHidden() ? nullptr : static_cast<QAbstractButton*>(m_pill);
}

QString AboutBox::updateStatus() const {
    return m_upToDate->isHidden() ? QString() : m_status->text();
}

QStringList AboutBox::releases() const {
    QStringList shown;
    // Walks the cards from top to bottom, so the list has the order of the entries given to
    // showNotes.
    for (int i = 0; i < m_notes->count(); ++i)
        if (QWidget* card = m_notes->itemAt(i)->widget())
            shown << card->property("described").toString();
    return shown;
}

QString AboutBox::notesMessage() const {
    return m_notesMessage->isHidden() ? QString() : m_notesMessage->text();
}

QSize AboutBox::sizeHint() const {
    // As high as the content needs, up to the most the box may take.
    const auto* scroll = static_cast<const QScrollArea*>(m_scroll);
    const QWidget* body = scroll->widget();
    // The plain hint doesn't know how wide the box will be. Wrapped lines need their height worked
    // out for a given width, so the layout's answer for kMaxWidth replaces it where there is one.
    int bodyHeight = body->sizeHint().height();
    if (body->layout() && body->layout()->hasHeightForWidth())
        bodyHeight = body->layout()->totalHeightForWidth(kMaxWidth);
    // The scroll area never makes the body lower than its minimum, which wrapped lines can raise.
    bodyHeight = std::max(bodyHeight, body->minimumSizeHint().height());
    // Found by its object name, so the name set in the constructor must stay the same; otherwise
    // the header counts as 0 and the box comes out too low.
    const QWidget* header = findChild<QWidget*>(QStringLiteral("aboutHeader"));
    const int headerHeight = header ? header->sizeHint().height() : 0;
    // The dialog radius is the bottom margin set in the constructor. A header of 120 and a body of
    // 300 ask for 425 plus that radius; past kMaxHeight the box stops growing and the body
    // scrolls.
    return {kMaxWidth, std::min(kMaxHeight, headerHeight + 1 + bodyHeight + Metrics::Radius::dialog + 4)};
}

void AboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColorsContext::colors(this).surface);
    // The box paints its own background, and the corners outside the rounded shape are left
    // unpainted.
    p.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// ----------------------------------------------------------------------------------------- showAppAbout

QCoro::Task<> showAppAbout(QWidget* context, ProviderContainer& container) {
    // The host around the given widget comes first, then the application's single instance, which
    // also serves a null context. With neither, the call ends without showing anything.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return;
    // The box may stay open for a long time, and the container, the host or the opener can go
    // meanwhile. These are taken before the first wait so that each can be checked afterwards.
    const ContainerHandle handle = container.handle();
    const QPointer<RouteHost> stillThere(host);
    const QPointer<QWidget> opener(context);
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("aboutBox");
    QCoro::Task<std::optional<bool>> showing = host->push<bool>(std::move(spec), new AboutBox(container));
    // A box closed without a result gives an empty optional, which counts as false below, so the
    // panel opens only after the pill was pressed.
    const std::optional<bool> toUpdates = co_await std::move(showing);
    // The pill closed the box first, so only the panel is on screen.
    if (toUpdates.value_or(false) && handle && stillThere) {
        // If the widget that opened the box is gone by now, the host stands in as the context for
        // the panel.
        QWidget* from = opener ? opener.data() : stillThere.data();
        QCoro::Task<> panel = showUpdatePanel(from, *handle);
        co_await std::move(panel);
    }
}
