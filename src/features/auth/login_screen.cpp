/*
 * Builds and runs the sign-in screen: a photo panel beside a form that takes a user name, picked
 * or typed, and a PIN. m_username holds the name in both modes, so the chosen account is derived
 * from its text, and _form() sets the widgets from m_accounts, m_manualEntry, m_busy and that
 * text. _submit() checks the entry, sets m_busy and starts runSubmit(), which hands the session to
 * the container or reopens the form with an error. The coroutines check a LiveGuard after waiting,
 * before they touch the screen again.
 */
#include "features/auth/login_screen.h"

#include "core/api/clock_check.h"
#include "core/api/server_gate.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/account_row.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/key_capture.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/window_chrome.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/kept_picture.h"
#include "core/support/live_guard.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/window_control_provider.h"
#include "features/auth/account_picker.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/restaurant_change.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_seams.h"
#include "features/settings/accounts/saved_accounts_notifier.h"

#include <QAbstractButton>
#include <QFrame>
#include <QFuture>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>

namespace {

const QString kPhoto = QStringLiteral(":/assets/images/counter.jpg");
const QString kLogo = QStringLiteral(":/assets/icon/app_logo_transparent.png");
constexpr int kDragStripHeight = 44;
constexpr qreal kPhotoRadius = 24; // the photo panel, rounder than any card
constexpr int kWindowButtonsHeight = 32;
constexpr int kFormMaxWidth = 380;
constexpr int kErrorStripHeight = 56;
constexpr int kErrorFadeMs = 120;
constexpr int kSignInHeight = 52;
constexpr int kKeyGap = 8;
constexpr qreal kKeyAspect = 2.2;
constexpr int kBoxGap = 12;         // under the clock warning and the server notice
// At the 2.2 proportion a key 44 high is 96.8 wide, so three of them with two gaps of 8 need
// 306.4, and the least form width below comes to 307.
constexpr int kLeastKeyHeight = 44; // a finger's tap
// The form's width at which the keys are that high; a narrower form would scroll instead.
constexpr int kFormLeastWidth = int(3 * kLeastKeyHeight * kKeyAspect + 2 * kKeyGap) + 1;
constexpr int kPageTop = kDragStripHeight + 12;
constexpr int kPageBottom = 32;
// A short window gives up the 12 under the drag strip and 20 of the 32 at the bottom, which is 32
// more for the form before it has to narrow. The strip's own height stays clear in both cases.
constexpr int kShortPageTop = kDragStripHeight;
constexpr int kShortPageBottom = 12;

const QString kMissingEntry = QStringLiteral("Enter your username and PIN.");
const QString kOtherFailure = QStringLiteral("Could not sign in. Try again.");

// A flat text button with a glyph in front; the hover tint also marks the focused one.
class IconTextButton : public PaintedButton {
public:
    IconTextButton(const QString& icon, const QString& text, QWidget* parent)
        : PaintedButton(parent), m_icon(icon) {
        setText(text);
        setFont(AppFonts::text(Metrics::TextSize::body, QFont::DemiBold));
    }

    // The 24 is a margin of 12 on either side, and the 26 is the column of the glyph; paintEvent()
    // uses the same numbers, so change them together.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int iconWidth = m_icon.isEmpty() ? 0 : 26;
        return {iconWidth + metrics.horizontalAdvance(text()) + 24, 40};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isEnabled() && (isHovered() || isDown() || hasFocus())) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.hover);
            p.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
        }
        const QColor ink = isEnabled() ? colors.primary : colors.textDisabled;
        p.setPen(ink);
        // The text starts at 12 without a glyph and at 38 with one.
        int x = 12;
        if (!m_icon.isEmpty()) {
            p.setFont(AppFonts::icons(Metrics::IconSize::body));
            p.drawText(QRect(x, 0, 22, height()), Qt::AlignCenter, m_icon);
            x += 26;
        }
        p.setFont(font());
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_icon;
};

// A notice above the form: a rounded box in a tint of a role with a border, read when it paints.
class NoticeBox : public QWidget {
public:
    using Tint = std::function<QColor(const AppColorsTheme&)>;

    // The tints are kept as functions of the theme rather than as colours, so a theme change shows
    // at the next paint without anyone telling the box.
    NoticeBox(const QString& name, Tint fill, Tint border, QWidget* parent)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_border(colors), 1));
        p.setBrush(m_fill(colors));
        // A pen of width 1 is centred on its path. Moving the path in by half a pixel puts the
        // whole border inside the widget, where it is neither cut off nor smeared over two pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::card,
                          Metrics::Radius::card);
    }

private:
    Tint m_fill;
    Tint m_border;
};

// Multiplies the alpha the colour already has: an opaque colour faded by 0.08 ends at 0.08, a
// half-transparent one at 0.04.
QColor faded(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

namespace login_detail {

// The kept copies of the panel's pictures, read before the panel knows its size.
struct KeptAhead {
    KeptPicture::Ahead photo;
    KeptPicture::Ahead logo;
};

// Paints the photo, a dark shade and the texts in that order. The photo depends on the panel's
// size and may arrive later from a worker, so m_wantedSize records what was asked for and
// m_coveredSize what m_scaled was made for; while they differ, the older photo or the plain colour
// stands in.
class BrandPanel : public QWidget {
public:
    explicit BrandPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("loginBrand"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Read on a worker while the rest of the screen is built and laid out, so the first paint
        // finds them in memory. The files are named here, on the UI thread.
        m_ahead = QtConcurrent::run(
            [photo = KeptPicture::keptFile(kPhoto), logo = KeptPicture::keptFile(kLogo)] {
                return KeptAhead{KeptPicture::readAhead(kPhoto, photo), KeptPicture::readAhead(kLogo, logo)};
            });
    }

    QSize sizeHint() const override { return {500, 400}; }
    // A least size of zero lets the layout squeeze the panel as far as it needs; the text width in
    // paintEvent() is held at 0 or more for the same reason.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kPhotoRadius, kPhotoRadius);
        // Clips the photo and the shade to the rounded corners; without it both would fill the
        // square ones.
        p.setClipPath(shape);
        p.fillRect(rect(), colors.primary);
        // Compared with the wanted size, not the covered one: while a decode runs, further paints
        // of the same size must not start another.
        if (m_wantedSize != size() && !size().isEmpty())
            coverWithPhoto(size());
        if (!m_scaled.isNull() && m_coveredSize == size()) {
            // The middle of the covering photo; drawn from it rather than from a cut-out copy.
            const QSize device = size() * m_scaled.devicePixelRatio();
            // Cuts the panel's share out of the middle, in device pixels: a panel of 500 by 800 at
            // ratio 1 with a photo of 1200 by 800 takes the 500 columns from x = 350.
            const QRect middle(
                QPoint((m_scaled.width() - device.width()) / 2, (m_scaled.height() - device.height()) / 2),
                device);
            p.drawPixmap(rect(), m_scaled, middle);
        } else if (!m_scaled.isNull()) {
            // The photo of the size before, until the one for this size is decoded.
            const QSizeF shown = QSizeF(size()).scaled(QSizeF(m_scaled.size()), Qt::KeepAspectRatio);
            const QRectF middle(
                QPointF((m_scaled.width() - shown.width()) / 2, (m_scaled.height() - shown.height()) / 2),
                shown);
            p.drawPixmap(QRectF(rect()), m_scaled, middle);
        }
        QLinearGradient shade(0, 0, 0, height());
        // The shade stays at about 5 % black over the upper 30 % and then deepens to about 78 % at
        // the bottom edge, so that the white text stands out from a bright photo.
        shade.setColorAt(0.0, QColor(0, 0, 0, 13));
        shade.setColorAt(0.3, QColor(0, 0, 0, 13));
        shade.setColorAt(1.0, QColor(0, 0, 0, 199));
        p.fillRect(rect(), shade);

        const QFont title = AppFonts::text(32, QFont::ExtraBold);
        const QFont tagline = AppFonts::text(Metrics::TextSize::large);
        const int taglineHeight = 2 * QFontMetrics(tagline).lineSpacing();
        const int titleHeight = QFontMetrics(title).lineSpacing();
        const int inner = std::max(0, width() - 88);
        // The texts are stacked from the bottom up: the tagline ends 44 above the edge, the title
        // sits 6 above it and the logo 18 above the title. Each step takes its own height off y
        // before drawing.
        int y = height() - 44 - taglineHeight;
        p.setPen(QColor(255, 255, 255, 209));
        p.setFont(tagline);
        p.drawText(QRect(44, y, inner, taglineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("Take orders, settle bills and print tickets\nfrom the counter."));
        y -= titleHeight + 6;
        p.setPen(Qt::white);
        p.setFont(title);
        p.drawText(QRect(44, y, inner, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Kelvane POS"));
        y -= 60 + 18;
        const QRect logo(44, y, 60, 60);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(logo), Metrics::Radius::panel, Metrics::Radius::panel);
        // A new clip path replaces the one before, so the panel's shape has to be intersected in
        // again or the logo could draw outside the rounded corners of a very small panel.
        p.setClipPath(rounded.intersected(shape));
        // Loaded at the first paint that gets here. m_logoMissing remembers a failure, so later
        // paints go straight to the glyph instead of trying the file again.
        if (m_logo.isNull() && !m_logoMissing) {
            const QSize target = logo.size() * devicePixelRatioF();
            takeAhead();
            QImage picture = m_logoAhead.at(target, Qt::KeepAspectRatio);
            m_logoAhead = {};
            if (picture.isNull()) {
                picture = KeptPicture::decode(kLogo, target, Qt::KeepAspectRatio);
                // Kept after this paint: the next start reads it instead of decoding the PNG.
                QTimer::singleShot(0, this, [picture, target] {
                    KeptPicture::keep(kLogo, target, Qt::KeepAspectRatio, picture);
                });
            }
            m_logo = QPixmap::fromImage(picture);
            m_logo.setDevicePixelRatio(devicePixelRatioF());
            m_logoMissing = m_logo.isNull();
        }
        if (!m_logo.isNull()) {
            p.drawPixmap(logo.topLeft(), m_logo);
        } else {
            p.fillRect(logo, colors.primary);
            p.setPen(colors.onPrimary);
            p.setFont(AppFonts::icons(32));
            p.drawText(logo, Qt::AlignCenter, QStringLiteral("point_of_sale"));
        }
    }

private:
    // The photo at the size that covers the panel: the copy kept from an earlier start when there is
    // one, so the first frame shows it; else decoded straight to that size (a JPEG decodes smaller
    // for less) off the UI thread, so the sign-in shows without waiting for it, and kept for the next
    // start. Once per size, never per paint. Only the decoding runs there; the panel takes the picture
    // back here.
    void coverWithPhoto(QSize panel) {
        // Set before any loading, because paintEvent() compares against it: a photo that is still
        // being decoded, or cannot be had, is then not asked for again at every paint.
        m_wantedSize = panel;
        const qreal ratio = devicePixelRatioF();
        const QSize target = panel * ratio;
        QImage kept;
        // What was read ahead is offered to the first size only and then released. Every later
        // size looks for a kept copy here, on the UI thread.
        if (!m_photoAheadTaken) {
            takeAhead();
            kept = m_photoAhead.at(target, Qt::KeepAspectRatioByExpanding);
            m_photoAhead = {};
            m_photoAheadTaken = true;
        } else {
            kept = KeptPicture::read(kPhoto, target, Qt::KeepAspectRatioByExpanding);
        }
        if (kept.isNull()) {
            // m_scaled and m_coveredSize are left alone, so the paint under way goes on with the
            // photo of the old size, or with the plain colour if there is none yet.
            decodeCoveringPhoto(panel, ratio);
            return;
        }
        m_scaled = QPixmap::fromImage(std::move(kept));
        m_scaled.setDevicePixelRatio(ratio);
        m_coveredSize = panel;
    }

    // Decodes on a worker and takes the result back on the UI thread, where the QPixmap has to be
    // made. Several decodes may overlap while the window is being resized; each carries its own
    // size, and the check against m_wantedSize lets the latest one through.
    void decodeCoveringPhoto(QSize panel, qreal ratio) {
        const QSize target = panel * ratio;
        QFuture<QImage> decoding = QtConcurrent::run(
            [target] { return KeptPicture::decode(kPhoto, target, Qt::KeepAspectRatioByExpanding); });
        // As a child of the panel the watcher goes with it, so a decode that ends after the panel
        // is gone calls nothing. Otherwise it deletes itself when it is done.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, panel, ratio, target] {
            watcher->deleteLater();
            if (panel != m_wantedSize)
                return; // the panel has another size by now, decoded for it in turn
            const QImage photo = watcher->result();
            m_scaled = QPixmap::fromImage(photo);
            m_scaled.setDevicePixelRatio(ratio);
            m_coveredSize = panel;
            update();
            KeptPicture::keep(kPhoto, target, Qt::KeepAspectRatioByExpanding, photo);
        });
        // Handed over after the connection is made, so that a decode which ends at once is still
        // reported.
        watcher->setFuture(decoding);
    }

    // What was read ahead, taken at the first paint that wants it; waits for the read if it is
    // still running, which costs no more than reading it here.
    void takeAhead() {
        if (!m_ahead.isValid())
            return;
        // Photo and logo were read by one task, so both are moved to their members here, whichever
        // was asked for first. Emptying m_ahead lets a later call return at once.
        KeptAhead ahead = m_ahead.result();
        m_ahead = {};
        m_photoAhead = std::move(ahead.photo);
        m_logoAhead = std::move(ahead.logo);
    }

    QFuture<KeptAhead> m_ahead;
    KeptPicture::Ahead m_photoAhead; // until the first size is covered
    KeptPicture::Ahead m_logoAhead;  // until the logo is drawn
    bool m_photoAheadTaken = false;
    QPixmap m_scaled; // covers the panel at m_coveredSize
    QSize m_coveredSize;
    QSize m_wantedSize; // the size the photo was last sought for
    QPixmap m_logo; // at the size it is drawn
    bool m_logoMissing = false;
};

// The account row of list mode.
class WhoIsOn : public AccountRow {
public:
    explicit WhoIsOn(QWidget* parent)
        : AccountRow(QStringLiteral("loginWhoIsOn"),
                     {40, InitialsSquare::Tone::accent, Metrics::Radius::panel, true, true, Qt::AlignVCenter},
                     parent) {
        setMinimumHeight(64);
    }

    // Three cases: a saved account shows its name, or its user name if it has none; a typed name
    // that matches no saved account is shown as typed; with neither, the row asks for a choice.
    // The middle case arises, for instance, when the last user name is not among the saved
    // accounts.
    void showAccount(const std::optional<SavedAccount>& account, const QString& typed) {
        m_filled = account.has_value() || !typed.isEmpty();
        setInitials(account ? account->initials() : QString());
        if (!m_filled)
            setTitle(QStringLiteral("Choose an account"));
        else if (account)
            setTitle(account->name.isEmpty() ? account->username : account->name);
        else
            setTitle(typed);
        setTrailing(m_filled ? QStringLiteral("Change") : QStringLiteral("Choose"), &AppColorsTheme::primary,
                    AppFonts::text(Metrics::TextSize::small, QFont::DemiBold));
        setChosen(m_filled);
    }

    bool isFilled() const { return m_filled; }

private:
    bool m_filled = false;
};

// The error strip: fixed height, so that an error coming or going never moves the form.
class ErrorLine : public QWidget {
public:
    // The strip stays in the layout with or without an error. Of its 56, the margins take 12 and
    // leave 44 for at most two lines of small text.
    explicit ErrorLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("loginErrorLine"));
        setFixedHeight(kErrorStripHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 6, 0, 6);
        m_text = new ClampedText(AppFonts::text(Metrics::TextSize::small, QFont::Medium), 2, this);
        m_text->setObjectName(QStringLiteral("loginError"));
        m_text->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_text->setColor(&AppColorsTheme::error);
        layout->addWidget(m_text);
        m_effect = new QGraphicsOpacityEffect(m_text);
        m_effect->setOpacity(0);
        m_text->setGraphicsEffect(m_effect);
        m_fade = new QPropertyAnimation(m_effect, "opacity", this);
        m_fade->setDuration(kErrorFadeMs);
        // The text is emptied after the fade-out, not before it, so that the message fades rather
        // than vanishes. m_showing is checked because a new error may have been set by then, and
        // its text must stay.
        connect(m_fade, &QPropertyAnimation::finished, this, [this] {
            if (!m_showing)
                m_text->setText(QString());
        });
    }

    // Fades between shown and hidden. A second error while one is showing changes the text at
    // once, without another fade.
    void showError(const std::optional<QString>& error) {
        m_showing = error.has_value();
        if (error)
            m_text->setText(*error);
        const qreal target = m_showing ? 1.0 : 0.0;
        // qFuzzyCompare() is of no use when one side is 0, so both are moved up by 1: comparing 0
        // with 0 becomes 1 with 1. A running fade does not count as arrived, even if its opacity
        // is at the target just now.
        if (qFuzzyCompare(m_effect->opacity() + 1, target + 1) &&
            m_fade->state() != QAbstractAnimation::Running) {
            if (!m_showing)
                m_text->setText(QString());
            return;
        }
        // Starts from the opacity reached so far: an error that comes back at 0.4 fades from 0.4
        // to 1 without a jump.
        m_fade->stop();
        m_fade->setStartValue(m_effect->opacity());
        m_fade->setEndValue(target);
        m_fade->start();
    }

private:
    ClampedText* m_text;
    QGraphicsOpacityEffect* m_effect;
    QPropertyAnimation* m_fade;
    bool m_showing = false;
};

// Twelve cells in three columns, each 2.2 times as wide as high.
class Keypad : public QWidget {
public:
    explicit Keypad(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("loginKeypad"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // The cells are given in reading order, three to a row, and the list may hold null to leave a
    // place free.
    void setKeys(QList<QPushButton*> cells) {
        m_cells = std::move(cells);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const qreal cellWidth = (width - 2 * kKeyGap) / 3.0;
        // Four rows and three gaps: at a width of 380 a cell is 121.3 wide and 55.2 high, which
        // makes 244 in all. resizeEvent() uses the same column and gap arithmetic, so the two must
        // change together.
        return int(4 * cellWidth / kKeyAspect + 3 * kKeyGap);
    }
    QSize sizeHint() const override { return {kFormMaxWidth, heightForWidth(kFormMaxWidth)}; }
    QSize minimumSizeHint() const override { return {180, heightForWidth(180)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const qreal cellWidth = (width() - 2 * kKeyGap) / 3.0;
        // When the layout gives less height than asked for, the keys get lower but keep their
        // width, so that the fourth row still fits.
        const qreal cellHeight = std::min<qreal>(cellWidth / kKeyAspect, (height() - 3 * kKeyGap) / 4.0);
        for (int i = 0; i < m_cells.size(); ++i) {
            if (!m_cells[i])
                continue;
            // Index 10, the "0" key, lands in row 3 and column 1, right below the "8".
            const int row = i / 3;
            const int column = i % 3;
            m_cells[i]->setGeometry(int(column * (cellWidth + kKeyGap)), int(row * (cellHeight + kKeyGap)),
                                    int(cellWidth), int(cellHeight));
        }
    }

private:
    QList<QPushButton*> m_cells; // null for the empty cell
};

// The page the form stands on. The form keeps its full width where the window is tall enough; in a
// short one the page's margins close in and the form narrows, its keypad with it (the keys keep their
// proportions), until it fits without scrolling. Below keys of a finger's size it scrolls instead.
class FormPage : public QWidget {
public:
    using QWidget::QWidget;

    void setForm(QWidget* form) { m_form = form; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The scroll area keeps the page as large as its viewport or larger, so a resize of the
        // window reaches the form through here.
        fit();
    }

private:
    void fit() {
        // QScrollArea::setWidget() makes the viewport the page's parent. Its height is the room
        // there is; the page's own may already have grown to suit a form that is too tall.
        const QWidget* viewport = parentWidget();
        if (!m_form || !viewport || !layout() || !m_form->layout())
            return;
        // Asks the form's layout for its height at a trial width, so wrapped texts and the keypad
        // are counted as they would be at that width.
        const auto fits = [&](int width, int top, int bottom) {
            return m_form->layout()->totalHeightForWidth(width) <= viewport->height() - top - bottom;
        };
        // Decided at full width with the roomy margins. If that fits, the loop below ends at once
        // and the width stays 380.
        const bool tall = fits(kFormMaxWidth, kPageTop, kPageBottom);
        const int top = tall ? kPageTop : kShortPageTop;
        const int bottom = tall ? kPageBottom : kShortPageBottom;
        int width = kFormMaxWidth;
        // Narrows in steps of 2 until the form fits. From 380 the steps reach 308 and stop there,
        // since 306 would fall below the least width of 307; a form still too tall then scrolls.
        while (width - 2 >= kFormLeastWidth && !fits(width, top, bottom))
            width -= 2;
        const QMargins margins = layout()->contentsMargins();
        if (margins.top() != top || margins.bottom() != bottom)
            layout()->setContentsMargins(margins.left(), top, margins.right(), bottom);
        if (m_form->maximumWidth() != width)
            m_form->setMaximumWidth(width);
    }

    QWidget* m_form = nullptr;
};

} // namespace login_detail

using namespace login_detail;

// Builds the widgets first, then subscribes to the providers, then starts the two background
// tasks. The order matters, because the callbacks and the tasks reach into members that
// buildForm() creates.
LoginScreen::LoginScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("LoginScreen"));

    auto* columns = new QHBoxLayout(this);
    // There is no margin on the right, so the form's surface reaches the edge of the window while
    // the photo panel stands free of the other three.
    columns->setContentsMargins(12, 12, 0, 12);
    columns->setSpacing(12);
    m_brand = new BrandPanel(this);
    columns->addWidget(m_brand, 5);

    m_formArea = new QWidget(this);
    m_formArea->setObjectName(QStringLiteral("loginFormArea"));
    m_formArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* areaLayout = new QVBoxLayout(m_formArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_formArea);
    m_scroll->setObjectName(QStringLiteral("loginScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the page paint no background of their own; the surface colour that
    // paintEvent() puts under the form area shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildForm());
    m_scroll->widget()->setAutoFillBackground(false);
    areaLayout->addWidget(m_scroll);
    columns->addWidget(m_formArea, 4);

    // The drag strip and the window buttons exist only where a window control does, and
    // resizeEvent() checks each of them for that reason. They are children of the screen but not
    // in its layout, so they float over both columns.
    if (QPointer<WindowControl> window = m_container.read(windowControlProvider)) {
        m_dragStrip = new WindowDragArea(*window, nullptr, this);
        m_dragStrip->setObjectName(QStringLiteral("loginDragStrip"));
        m_windowButtons = new WindowButtons(*window, kWindowButtonsHeight, this);
        m_windowButtons->setObjectName(QStringLiteral("loginWindowButtons"));
    }

    watch(m_container, this, savedAccountsProvider, [this](const AsyncValue<QList<SavedAccount>>& value) {
        // A failed load counts as no saved accounts, which leaves the form in manual mode, so a
        // cashier can still type a name.
        const QList<SavedAccount>* list = value.hasError() ? nullptr : value.valueOrNull();
        m_accounts = list ? *list : QList<SavedAccount>();
        _form();
    });
    // Follows the server's refusal: a value fills and shows the notice with the gap below it, and
    // its absence empties and hides them again.
    watch(m_container, this, serverGateProvider, [this](const std::optional<ServerRefusal>& refusal) {
        m_noticeBox->setVisible(refusal.has_value());
        showGap(m_noticeGap, refusal.has_value());
        m_noticeTitle->setText(refusal ? refusal->title() : QString());
        m_noticeDetail->setText(refusal ? refusal->detail() : QString());
    });
    watch(m_container, this, clockSkewProvider, [this](const std::optional<ClockSkew>& skew) {
        // Whether to warn is decided by clockMessage(): a skew for which it gives no text leaves
        // the box hidden.
        const std::optional<QString> message = clockMessage(skew);
        m_clockBox->setVisible(message.has_value());
        showGap(m_clockGap, message.has_value());
        m_clockText->setText(message.value_or(QString()));
    });

    runDetached(_fillLastUsername(), QStringLiteral("sign-in screen: last user name"));
    runDetached(runClockProbe(), QStringLiteral("sign-in screen: clock probe"));
}

LoginScreen::~LoginScreen() = default;

// Builds the whole form, for both modes at once, and returns the page for the scroll area. _form()
// later switches between the modes by showing and hiding, so the typed name and the PIN survive a
// change of mode.
QWidget* LoginScreen::buildForm() {
    auto* page = new FormPage;
    page->setObjectName(QStringLiteral("loginPage"));
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(32, kPageTop, 32, kPageBottom);
    auto* form = new QWidget(page);
    form->setObjectName(QStringLiteral("loginForm"));
    form->setMaximumWidth(kFormMaxWidth);
    page->setForm(form);
    pageLayout->addWidget(form, 0, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_heading = PlainLabel::wrapped(QStringLiteral("loginHeading"), QStringLiteral("Sign in"),
                                    AppFonts::text(28, QFont::ExtraBold), &AppColorsTheme::textPrimary, form);
    layout->addWidget(m_heading);
    layout->addSpacing(4);
    m_subheading =
        PlainLabel::wrapped(QStringLiteral("loginSubheading"), QStringLiteral("Cashier accounts only"),
                            AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, form);
    layout->addWidget(m_subheading);
    layout->addSpacing(20);

    m_clockBox = new NoticeBox(
        QStringLiteral("loginClockWarning"), [](const AppColorsTheme& c) { return faded(c.error, 0.08); },
        [](const AppColorsTheme& c) { return faded(c.error, 0.35); }, form);
    auto* clockLayout = new QVBoxLayout(m_clockBox);
    clockLayout->setContentsMargins(14, 12, 14, 12);
    clockLayout->setSpacing(4);
    m_clockHeadline = PlainLabel::wrapped(
        QStringLiteral("loginClockHeadline"), QStringLiteral("Wrong date or time on this computer"),
        AppFonts::text(Metrics::TextSize::body, QFont::Bold), &AppColorsTheme::error, m_clockBox);
    clockLayout->addWidget(m_clockHeadline);
    m_clockText = PlainLabel::wrapped(QStringLiteral("loginClockMessage"), QString(),
                                      AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textPrimary,
                                      m_clockBox);
    clockLayout->addWidget(m_clockText);
    m_clockBox->hide();
    layout->addWidget(m_clockBox);
    // The gap under a box goes with it, so a hidden one takes no room.
    m_clockGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(m_clockGap);

    m_noticeBox = new NoticeBox(
        QStringLiteral("loginServerNotice"), [](const AppColorsTheme& c) { return c.surfaceAlt; },
        [](const AppColorsTheme& c) { return c.border; }, form);
    auto* noticeLayout = new QVBoxLayout(m_noticeBox);
    noticeLayout->setContentsMargins(14, 12, 14, 12);
    noticeLayout->setSpacing(4);
    m_noticeTitle = PlainLabel::wrapped(QStringLiteral("loginNoticeTitle"), QString(),
                                        AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                        &AppColorsTheme::textPrimary, m_noticeBox);
    noticeLayout->addWidget(m_noticeTitle);
    m_noticeDetail = PlainLabel::wrapped(QStringLiteral("loginNoticeDetail"), QString(),
                                         AppFonts::text(Metrics::TextSize::small),
                                         &AppColorsTheme::textSecondary, m_noticeBox);
    noticeLayout->addWidget(m_noticeDetail);
    m_noticeBox->hide();
    layout->addWidget(m_noticeBox);
    m_noticeGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(m_noticeGap);

    // List mode.
    m_listMode = new QWidget(form);
    m_listMode->setObjectName(QStringLiteral("loginListMode"));
    // Hidden until there are accounts to list (_form() decides): the form's first size hint then leaves
    // it out, and its fonts load when it is first shown.
    m_listMode->hide();
    auto* listLayout = new QVBoxLayout(m_listMode);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    m_captions << new PlainLabel(QString(), QStringLiteral("Who is on?"),
                                 Metrics::font(Metrics::Text::fieldCaption), &AppColorsTheme::textSecondary,
                                 m_listMode);
    listLayout->addWidget(m_captions.last());
    m_whoIsOn = new WhoIsOn(m_listMode);
    connect(m_whoIsOn, &QAbstractButton::clicked, this, [this] { _choose(); });
    listLayout->addWidget(m_whoIsOn);
    m_someoneElse =
        new IconTextButton(QStringLiteral("person_add"), QStringLiteral("Someone else"), m_listMode);
    m_someoneElse->setObjectName(QStringLiteral("loginSomeoneElse"));
    connect(m_someoneElse, &QAbstractButton::clicked, this, [this] {
        if (m_busy)
            return;
        // Set before the field is cleared, because clear() emits textChanged and so runs _form(),
        // which has to see manual mode already. The explicit _form() below covers a field that was
        // empty, where clear() emits nothing; the field must be visible before it can take the
        // focus.
        m_manualEntry = true;
        m_username->clear();
        _form();
        m_username->setFocus(Qt::OtherFocusReason);
    });
    listLayout->addWidget(m_someoneElse, 0, Qt::AlignLeft);
    layout->addWidget(m_listMode);

    // Manual mode.
    m_manualMode = new QWidget(form);
    m_manualMode->setObjectName(QStringLiteral("loginManualMode"));
    auto* manualLayout = new QVBoxLayout(m_manualMode);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->setSpacing(6);
    m_captions << new PlainLabel(QString(), QStringLiteral("Username"),
                                 Metrics::font(Metrics::Text::fieldCaption), &AppColorsTheme::textSecondary,
                                 m_manualMode);
    manualLayout->addWidget(m_captions.last());
    m_username = new QLineEdit(m_manualMode);
    m_username->setObjectName(QStringLiteral("loginUsername"));
    m_username->setPlaceholderText(QStringLiteral("Staff username"));
    m_username->setFont(AppFonts::text(Metrics::TextSize::label));
    m_username->setMinimumHeight(44);
    m_username->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhLatinOnly);
    // textChanged also fires for setText(), so the account row follows a picked account and the
    // remembered user name as well as typing.
    connect(m_username, &QLineEdit::textChanged, this, [this] { _form(); });
    connect(m_username, &QLineEdit::returnPressed, this, [this] { m_pin->setFocus(Qt::TabFocusReason); });
    manualLayout->addWidget(m_username);
    m_backToList = new IconTextButton(QString(), QStringLiteral("Back to the list"), m_manualMode);
    m_backToList->setObjectName(QStringLiteral("loginBackToList"));
    m_backToList->hide(); // as the list mode: shown once there are accounts
    connect(m_backToList, &QAbstractButton::clicked, this, [this] {
        if (m_busy)
            return;
        // The typed name is kept. Back in list mode the row shows it, as an account if it matches
        // one and as plain text if not.
        m_manualEntry = false;
        setError(std::nullopt);
        _form();
        m_pin->setFocus(Qt::OtherFocusReason);
    });
    manualLayout->addWidget(m_backToList, 0, Qt::AlignLeft);
    layout->addWidget(m_manualMode);
    layout->addSpacing(14);

    // The PIN field and the keypad share one keyboard capture: digits typed anywhere in it reach the
    // PIN, and Enter signs in once per press.
    auto* pinArea = new QWidget;
    auto* pinLayout = new QVBoxLayout(pinArea);
    pinLayout->setContentsMargins(0, 0, 0, 0);
    pinLayout->setSpacing(6);
    m_captions << new PlainLabel(QString(), QStringLiteral("PIN"), Metrics::font(Metrics::Text::fieldCaption),
                                 &AppColorsTheme::textSecondary, pinArea);
    pinLayout->addWidget(m_captions.last());
    m_pin = new QLineEdit(pinArea);
    m_pin->setObjectName(QStringLiteral("loginPin"));
    m_pin->setEchoMode(QLineEdit::Password);
    m_pin->setPlaceholderText(QStringLiteral("••••"));
    m_pin->setMaxLength(kMaxPinLength);
    // Holds typed and pasted text to the digits 0 to 9. _tapKey() writes with setText(), which no
    // validator checks, and so has its own test for digits.
    m_pin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pin));
    m_pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_pin->setContextMenuPolicy(Qt::NoContextMenu);
    m_pin->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    QFont pinFont = AppFonts::text(Metrics::TextSize::title, QFont::DemiBold);
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    m_pin->setFont(pinFont);
    m_pin->setMinimumHeight(48);
    // textEdited stays silent for setText() and clear(), so an error goes when the cashier edits
    // the PIN, not when the code changes it; _tapKey() clears the error itself.
    connect(m_pin, &QLineEdit::textEdited, this, [this] { setError(std::nullopt); });
    pinLayout->addWidget(m_pin);
    pinLayout->addSpacing(10);

    auto* keypad = new Keypad(pinArea);
    QList<QPushButton*> cells;
    const QStringList keys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "<"};
    for (const QString& key : keys) {
        if (key.isEmpty()) {
            // The null entry keeps its place in the grid, so that "0" stays in the middle column.
            // It is left out of m_keys, which _form() walks without a null check.
            cells << nullptr;
            continue;
        }
        auto* button = new QPushButton(keypad);
        // A tap must not take the focus out of the PIN field, or typing on the keyboard after it
        // would go to the button.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        setButtonVariant(button, ButtonVariant::key);
        if (key == QLatin1String("<")) {
            button->setObjectName(QStringLiteral("loginKeyBackspace"));
            button->setText(QStringLiteral("backspace"));
            button->setFont(AppFonts::icons(Metrics::TextSize::icon));
            button->setAccessibleName(QStringLiteral("Backspace"));
        } else {
            button->setObjectName(QStringLiteral("loginKey") + key);
            button->setText(key);
            button->setFont(AppFonts::text(Metrics::TextSize::title, QFont::DemiBold));
        }
        connect(button, &QPushButton::clicked, this, [this, key] { _tapKey(key); });
        cells << button;
        m_keys << button;
    }
    keypad->setKeys(cells);
    pinLayout->addWidget(keypad);

    // Keyboard input goes through the same _tapKey() and _submit() as taps do, so the length
    // limit, the busy lock and the clearing of errors hold for both. No action is given for
    // Escape.
    m_pinCapture = new KeyCapture(KeyCapture::Actions{
                                      .onKey = [this](const QString& key) { _tapKey(key); },
                                      .onEnter = [this] { _submit(); },
                                      .onEscape = {},
                                      .integerOnly = true,
                                  },
                                  pinArea, form);
    m_pinCapture->setObjectName(QStringLiteral("loginPinCapture"));
    // Giving the capture the focus puts it in the PIN field.
    m_pinCapture->setFocusProxy(m_pin);
    layout->addWidget(m_pinCapture);

    m_errorLine = new ErrorLine(form);
    layout->addWidget(m_errorLine);

    // "Sign in", with a spinner in place of its label while a sign-in runs.
    m_signIn = new BusyButton(QStringLiteral("Sign in"), form);
    m_signIn->setObjectName(QStringLiteral("loginSignIn"));
    m_signIn->setFixedHeight(kSignInHeight);
    m_signIn->setFont(AppFonts::text(Metrics::TextSize::large, QFont::DemiBold));
    m_signIn->setCursor(Qt::PointingHandCursor);
    setButtonVariant(m_signIn, ButtonVariant::prominent);
    m_signIn->setAutoDefault(true);
    connect(m_signIn, &QPushButton::clicked, this, [this] { _submit(); });
    layout->addWidget(m_signIn);

    setTabOrder(m_username, m_pin);
    return page;
}

bool LoginScreen::showsList() const {
    return !m_accounts.isEmpty() && !m_manualEntry;
}

QString LoginScreen::username() const {
    return m_username->text();
}

QString LoginScreen::pin() const {
    return m_pin->text();
}

// The match is exact, including letter case and spaces: with "anna" saved, "Anna" finds nothing
// and the row shows it as a typed name. If two accounts share a user name the first one counts.
std::optional<SavedAccount> LoginScreen::_picked(const QList<SavedAccount>& accounts) const {
    const QString typed = m_username->text();
    for (const SavedAccount& account : accounts) {
        if (account.username == typed)
            return account;
    }
    return std::nullopt;
}

// Brings the form in line with the state and can be called at any time, as often as needed.
// Whoever changes m_accounts, m_manualEntry or m_busy has to call it; a changed user name calls it
// through textChanged.
void LoginScreen::_form() {
    const bool list = showsList();
    // Read before the modes are switched, because hiding the field takes the focus away from it.
    const bool hadFocus = m_username->hasFocus();
    m_listMode->setVisible(list);
    m_manualMode->setVisible(!list);
    // The button sits inside the manual mode and so shows there alone; without saved accounts
    // there is no list to go back to.
    m_backToList->setVisible(!m_accounts.isEmpty());
    m_whoIsOn->showAccount(_picked(m_accounts), m_username->text());

    // While a sign-in runs every input is locked. The handlers check m_busy too, since the
    // keyboard capture does not depend on the buttons being enabled.
    const bool enabled = !m_busy;
    m_username->setEnabled(enabled);
    m_pin->setEnabled(enabled);
    for (QPushButton* key : std::as_const(m_keys))
        key->setEnabled(enabled);
    m_whoIsOn->setEnabled(enabled);
    m_someoneElse->setEnabled(enabled);
    m_backToList->setEnabled(enabled);
    m_signIn->setEnabled(enabled);
    m_signIn->setBusy(m_busy);

    // The accounts can arrive after the cashier started in the user name field.
    if (list && hadFocus)
        m_pin->setFocus(Qt::OtherFocusReason);
}

// Keeps the error and passes it to the strip; an empty one fades the text out.
void LoginScreen::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_errorLine->showError(m_error);
}

// Applies one key to the PIN, from the keypad or the keyboard: "<" takes off the last digit, "C"
// empties the field and a digit is added at the end. With "12" entered, "<" leaves "1" and "3"
// makes "123".
void LoginScreen::_tapKey(const QString& key) {
    if (m_busy)
        return;
    // Cleared before the key is looked at, so even a key that changes nothing takes the old error
    // away.
    setError(std::nullopt);
    QString pin = m_pin->text();
    if (key == QLatin1String("<")) {
        // On an empty PIN, chop() does nothing.
        pin.chop(1);
    } else if (key == QLatin1String("C")) {
        pin.clear();
    } else if (key.size() == 1 && key[0].isDigit() && key[0].unicode() < 128) {
        // A full PIN ignores further digits rather than dropping the first ones.
        if (pin.size() >= kMaxPinLength)
            return;
        pin += key;
    } else {
        return;
    }
    m_pin->setText(pin);
}

// Starts a sign-in if none is running and both fields hold something. The "Sign in" button and
// Enter both end up here.
void LoginScreen::_submit() {
    if (m_busy)
        return;
    // Checked and sent without spaces at the ends: " anna " signs in as "anna", and a name made of
    // spaces counts as missing. The field itself keeps what was typed.
    const QString username = m_username->text().trimmed();
    const QString pin = m_pin->text().trimmed();
    if (username.isEmpty() || pin.isEmpty()) {
        setError(kMissingEntry);
        return;
    }
    // Set before the coroutine starts, so a second Enter or tap returns at the check above instead
    // of sending another request.
    m_busy = true;
    setError(std::nullopt);
    _form();
    runDetached(runSubmit(username, pin), QStringLiteral("sign-in"));
}

// Signs in and hands over the session. The name and the PIN are taken by value, because the
// coroutine goes on after _submit() and its locals are gone. On success m_busy stays set, so the
// form does not open again before the screen is replaced; both failure paths reset it.
QCoro::Task<> LoginScreen::runSubmit(QString username, QString pin) {
    LiveGuard<LoginScreen> self(this);
    // This screen may go as soon as the session is in place.
    const ContainerHandle container = m_container.handle();
    try {
        const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
        PosSession session = co_await auth->signIn(username, pin);
        // If the screen went away while the request ran, its session is dropped: nothing is
        // written to the container.
        if (!self)
            co_return;
        // Records how long the PIN is, not the PIN itself. It comes before the session is handed
        // over, since that may already replace this screen.
        container->set(signedInPinLengthProvider, int(pin.size()));
        resetForRestaurantChange(*container, std::move(session));
    } catch (const LoginFailure& failure) {
        if (!self)
            co_return;
        m_busy = false;
        // Wrong credentials empty the PIN so it can be typed afresh. After any other refusal it
        // stays, and one more tap on "Sign in" tries again.
        if (failure.reason == LoginRefusal::badCredentials)
            m_pin->clear();
        setError(failure.message);
        // The fields are disabled while busy, and a disabled widget cannot take the focus, so
        // _form() has to enable them before setFocus().
        _form();
        m_pin->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        if (!self)
            co_return;
        m_busy = false;
        // An exception that is not a LoginFailure carries no message meant for the cashier, so a
        // general one is shown, and the PIN stays.
        setError(kOtherFailure);
        _form();
        m_pin->setFocus(Qt::OtherFocusReason);
    }
}

// m_choosing keeps a second tap from opening another picker over the first one.
void LoginScreen::_choose() {
    if (m_busy || m_choosing)
        return;
    runDetached(runChoose(), QStringLiteral("sign-in screen: account picker"));
}

QCoro::Task<> LoginScreen::runChoose() {
    LiveGuard<LoginScreen> self(this);
    // Set before the wait and reset after it, with or without a choice, so the row works again
    // once the panel has closed.
    m_choosing = true;
    const std::optional<SavedAccount> account = co_await showAccountPicker(this, m_container);
    if (!self)
        co_return;
    m_choosing = false;
    if (account)
        _pick(*account);
}

// Puts the account into the form. A new name already runs _form() through textChanged, but picking
// the same name again does not, and m_manualEntry changes after that, so _form() is called once
// more at the end.
void LoginScreen::_pick(const SavedAccount& account) {
    m_username->setText(account.username);
    // Digits typed so far were meant for the account before and must not be sent with this one.
    m_pin->clear();
    setError(std::nullopt);
    m_manualEntry = false;
    _form();
    m_pin->setFocus(Qt::OtherFocusReason);
}

// Fills in the user name of the last sign-in. The store answers later, so the screen is already in
// use by then and may even be gone; both are checked before the field is written.
QCoro::Task<> LoginScreen::_fillLastUsername() {
    LiveGuard<LoginScreen> self(this);
    std::optional<QString> last;
    try {
        const std::shared_ptr<SessionStore> store = m_container.read(sessionStoreProvider);
        last = co_await store->lastUsername();
    } catch (...) {
        co_return; // an unreadable store leaves the field as it is
    }
    // What the cashier typed meanwhile wins.
    if (!self || !last || last->isEmpty() || !m_username->text().isEmpty())
        co_return;
    // Emits textChanged, so _form() runs and the account row shows the name at once. The focus
    // stays where it is unless the list is showing and the field had it.
    m_username->setText(*last);
}

// Compares the computer's clock in the background. A result is set on the provider, and the watch
// made in the constructor shows the warning from there; without a result the provider keeps the
// value it has.
QCoro::Task<> LoginScreen::runClockProbe() {
    LiveGuard<LoginScreen> self(this);
    const ContainerHandle container = m_container.handle();
    const std::optional<ClockSkew> skew = co_await probeClockSkew();
    if (self && skew)
        container->set(clockSkewProvider, skew);
}

// Gives the space under a box its 12 or takes it back. A spacer changed after it was added does
// not tell its layout, so the layout is invalidated here; otherwise the old gap would stay until
// something else caused a new layout.
void LoginScreen::showGap(QSpacerItem* gap, bool shown) {
    gap->changeSize(0, shown ? kBoxGap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (QLayout* form = m_heading->parentWidget()->layout())
        form->invalidate();
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_dragStrip) {
        m_dragStrip->setGeometry(0, 0, width(), kDragStripHeight);
        // The strip is raised first and the buttons after it. They overlap at the top right, and
        // in the other order the strip would lie over the buttons and take their clicks.
        m_dragStrip->raise();
    }
    if (m_windowButtons) {
        const QSize hint = m_windowButtons->sizeHint();
        // Keeps the buttons 6 from the top and right edges: with a hint 120 wide in a window of
        // 1280 they start at 1154.
        m_windowButtons->setGeometry(width() - 6 - hint.width(), 6, hint.width(), kWindowButtonsHeight);
        m_windowButtons->raise();
    }
}

void LoginScreen::paintEvent(QPaintEvent*) {
    const auto& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.fillRect(rect(), colors.background);
    // Painted over the background and up to the right edge, since the layout leaves no margin
    // there. The background stays visible around the photo panel.
    p.fillRect(m_formArea->geometry(), colors.surface);
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // a window coming back from the taskbar keeps its focus
    // The keyboard starts where the cashier types first.
    if (showsList() || !m_username->text().isEmpty())
        m_pin->setFocus(Qt::OtherFocusReason);
    else
        m_username->setFocus(Qt::OtherFocusReason);
}
