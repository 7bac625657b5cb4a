/*
 * Lays out the bar across the top of the till: brand and mode switch on the left, status chips,
 * account pill and window buttons on the right, all inside an area that drags the window. Brand
 * and pill each watch the session for the name they show, and open the about box and the settings
 * drawer when pressed. The bar itself only places its children and paints the ground under them;
 * the chips decide for themselves when to show.
 */
#include "features/pos/shell/top_bar.h"

#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/text_cut.h"
#include "core/reusable_widget/window_chrome.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/build_info.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/about/about_box.h"
#include "features/auth/model/session_provider.h"
#include "features/guest/review_bell.h"
#include "features/pos/shell/drawer_chip.h"
#include "features/pos/shell/mode_switch.h"
#include "features/pos/shell/offline_chip.h"
#include "features/pos/shell/top_bar_chip.h"
#include "features/printing/spool_chip.h"
#include "features/settings/drawer/settings_drawer.h"
#include "features/update/update_chip.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// A short upright line between groups.
Divider* shortLine(QWidget* parent) {
    auto* line = new Divider(Qt::Vertical, parent);
    // Shorter than the bar, so the line does not touch its edges.
    line->setLength(28);
    return line;
}

constexpr int kLogoSize = 30;
constexpr qreal kLogoRadius = 7; // the corner of the logo drawn while the image loads
constexpr int kNameWidth = 220;
constexpr int kCashierWidth = 180;
const QString kLogo = QStringLiteral(":/assets/icon/app_logo_transparent.png");

// The logo, or the point-of-sale square when the image cannot be loaded.
class Logo : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent), m_image(kLogo) {
        setObjectName(QStringLiteral("brandLogo"));
        setFixedSize(kLogoSize, kLogoSize);
        // Presses fall through to the brand button under the logo; without this the logo would
        // take them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A pixmap stays null when its file is missing or cannot be read, and paintEvent then draws
    // the square instead.
    bool loaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (loaded()) {
            p.drawPixmap(rect(), m_image);
            return;
        }
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), kLogoRadius, kLogoRadius);
        p.fillPath(square, colors.primary);
        p.setFont(AppFonts::icons(Metrics::IconSize::medium));
        p.setPen(colors.onPrimary);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("point_of_sale"));
    }

private:
    QPixmap m_image;
};

void setInk(QLabel* label, const QColor& color) {
    // Working on a copy of the label's palette changes the text colour and leaves its other roles
    // alone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// -------------------------------------------------------------------------------------------- Brand

ShellBrand::ShellBrand(ProviderContainer& container, QWidget* parent) : PaintedButton(parent) {
    // The logo and both text lines are child widgets in a layout, and they let the mouse through,
    // so the whole brand acts as one button.
    setObjectName(QStringLiteral("Brand"));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_logo = new Logo(this);
    row->addWidget(m_logo);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("brandName"));
    // A restaurant name that contains markup is shown as typed; the label would otherwise try to
    // detect rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(AppFonts::text(Metrics::TextSize::label, QFont::Bold));
    m_version = new QLabel(QStringLiteral("v") + QString::fromLatin1(kAppVersion), this);
    m_version->setObjectName(QStringLiteral("brandVersion"));
    m_version->setFont(AppFonts::text(Metrics::TextSize::tiny));
    for (QLabel* label : {m_name, m_version}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(label);
    }
    row->addLayout(lines);
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        // A missing session and a name of nothing but blanks both end up empty here and take the
        // fixed name below.
        QString name = session ? session->restaurantName.trimmed() : QString();
        if (name.isEmpty())
            name = QStringLiteral("Kelvane");
        m_name->setToolTip(TextCut::head(name));
        // Measured with the label's own font, so the font must be set before this watch is made.
        m_name->setText(TextCut::elidedLine(name, QFontMetrics(m_name->font()), kNameWidth));
        // The brand is as wide as its layout asks, so a new name may move everything to its right.
        updateGeometry();
    });
    // The container is captured by reference and must outlive the button.
    connect(this, &QAbstractButton::clicked, this,
            [this, &container] { runDetached(showAppAbout(this, container), QStringLiteral("about box")); });
}

QString ShellBrand::nameText() const {
    return m_name->text();
}

QSize ShellBrand::sizeHint() const {
    // The content lives in the layout, not in the button's text or icon, so the layout has to give
    // the size.
    return layout()->sizeHint();
}

void ShellBrand::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    // The colours are set at paint time to follow the theme in force. Nothing else is drawn here,
    // since the logo and the labels paint themselves.
    setInk(m_name, colors.textPrimary);
    setInk(m_version, colors.textTertiary);
}

// -------------------------------------------------------------------------------------- AccountPill

AccountPill::AccountPill(ProviderContainer& container, QWidget* parent) : PaintedButton(parent) {
    setObjectName(QStringLiteral("AccountPill"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        const QString name = session ? session->name : QString();
        // Cut with the same font that sizeHint and paintEvent use; a different one in any of the
        // three would clip the name or leave a gap. While signed out the name is empty and the
        // pill shrinks to its icons.
        m_name = TextCut::elidedLine(
            name, QFontMetrics(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold)), kCashierWidth);
        // Made from the session's name before it is cut to 180 px, so it can tell more than the
        // pill does.
        setToolTip(TextCut::head(name));
        updateGeometry();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this, &container] {
        runDetached(showSettingsDrawer(this, container), QStringLiteral("settings drawer"));
    });
}

QString AccountPill::nameText() const {
    return m_name;
}

QSize AccountPill::sizeHint() const {
    const int nameWidth =
        QFontMetrics(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold)).horizontalAdvance(m_name);
    // From the left: padding 12, person icon 20, gap 8, name, gap 4, arrow 18, padding 10. A 100
    // px name gives 172. paintEvent walks through the same numbers, so they must change together.
    return {12 + 20 + 8 + nameWidth + 4 + 18 + 10, 38};
}

void AccountPill::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    TopBarChip::paintFace(p, this);
    int x = 12;
    p.setFont(AppFonts::icons(Metrics::IconSize::body));
    p.setPen(colors.textSecondary);
    p.drawText(QRect(x, 0, 20, height()), Qt::AlignCenter, QStringLiteral("person"));
    // Past the icon's 20 px and the gap of 8.
    x += 28;
    const QFont font = AppFonts::text(Metrics::TextSize::small, QFont::DemiBold);
    const int nameWidth = QFontMetrics(font).horizontalAdvance(m_name);
    p.setFont(font);
    p.setPen(colors.textPrimary);
    p.drawText(QRect(x, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_name);
    // The arrow follows the name as drawn, not the 180 px limit, so a short name leaves no hole
    // before it.
    x += nameWidth + 4;
    p.setFont(AppFonts::icons(Metrics::IconSize::medium));
    p.setPen(colors.textSecondary);
    p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, QStringLiteral("expand_more"));
}

// ------------------------------------------------------------------------------------------- TopBar

TopBar::TopBar(ProviderContainer& container, WindowControl& window, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopBar"));
    setFixedHeight(kHeight);

    // The controls get a widget of their own so that the drag area can take them as one piece.
    auto* controls = new QWidget;
    auto* row = new QHBoxLayout(controls);
    // No margin on the right, so the window buttons reach the edge of the bar.
    row->setContentsMargins(18, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ShellBrand(container, controls), 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(shortLine(controls), 0, Qt::AlignVCenter);
    row->addSpacing(6);
    m_modeSwitch = new ModeSwitch(container, controls);
    row->addWidget(m_modeSwitch, 0, Qt::AlignVCenter);
    // Takes up all spare width, which pushes what follows to the right.
    row->addStretch(1);

    // A hidden widget takes no room in a Qt layout, so the chips that do show close up without
    // gaps.
    row->addWidget(new ReviewBell(container, controls), 0, Qt::AlignVCenter);
    row->addWidget(new UpdateChip(container, controls), 0, Qt::AlignVCenter);
    m_drawerChip = new DrawerChip(container, controls);
    row->addWidget(m_drawerChip, 0, Qt::AlignVCenter);
    m_offlineChip = new OfflineChip(container, controls);
    row->addWidget(m_offlineChip, 0, Qt::AlignVCenter);
    row->addWidget(new SpoolChip(container, controls), 0, Qt::AlignVCenter);
    row->addWidget(new AccountPill(container, controls), 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(shortLine(controls), 0, Qt::AlignVCenter);
    // Added without an alignment, unlike the rest, so the buttons can fill the height of the row
    // instead of being centred in it.
    row->addWidget(new WindowButtons(window, kHeight, controls));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WindowDragArea(window, controls, this));
}

void TopBar::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.fillRect(rect(), colors.surface);
    // The lowest pixel row is painted over the surface as a line between the bar and the screen
    // below. Children paint after their parent, so they lie on top of both.
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.divider);
}
