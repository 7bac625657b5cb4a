/*
 * Shows short messages as pills near the bottom of a route host's toast layer, with one current
 * toast at a time. AppToast::show cuts the text, finds the layer, and then either prolongs the
 * toast that is up with the same text or replaces it with a new ToastView. The view animates,
 * wraps, paints and places itself, keeping clear of registered parts. A shared ToastState holds
 * the current view, its deadline and the one dismiss timer, which leads to dismissIfDue, where the
 * clock is checked before the toast goes. Dismissing lets go of the view first; a visible one then
 * fades out and deletes itself.
 */
#include "core/reusable_widget/app_toast.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/text_cut.h"
#include "core/support/app_clock.h"
#include "core/theme/app_fonts.h"
#include "core/window/route_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Counted from the latest call with the same text, not from when the toast appeared.
constexpr int kSameToastMs = 1800;
constexpr int kEnterMs = 260;
constexpr int kLeaveMs = 300;

constexpr int kMaxWidth = 620;
constexpr int kBottomGap = 44;
// Between a toast and a part it keeps clear of.
constexpr int kClearGap = 12;
constexpr int kPadX = 18;
constexpr int kPadY = 13;
constexpr int kGlyphSize = 19;
constexpr int kCloseSize = 17;
constexpr int kGlyphGap = 11;
constexpr int kTextSize = 14;
constexpr qreal kLineHeight = 1.3;
constexpr qreal kRadius = 26;

constexpr int kShadowBlur = 18;
constexpr int kShadowDrop = 5;
// Holds guarded pointers, so a part that is destroyed turns null here instead of dangling. Readers
// have to check for null; keepClear sweeps such entries out.
QList<QPointer<QWidget>>& keptClearParts() {
    static QList<QPointer<QWidget>> parts;
    return parts;
}

// Room around the pill for its shadow.
const QMargins kShadowRoom(kShadowBlur, kShadowBlur - kShadowDrop, kShadowBlur, kShadowBlur + kShadowDrop);

// The same in every scheme and mode: the toast sits over whatever the screen shows.
const QColor kBackground = QColor::fromRgba(0xF21F2937);
const QColor kText = Qt::white;

QColor glyphColour(ToastType type) {
    switch (type) {
    case ToastType::success:
        return QColor::fromRgba(0xFF34D399);
    case ToastType::error:
        return QColor::fromRgba(0xFFF87171);
    case ToastType::info:
        break;
    }
    return Qt::white;
}

QFont messageFont() {
    return AppFonts::text(kTextSize, QFont::Medium);
}

// The message broken into lines within the width, each line 1.3 times the text size apart.
struct WrappedText {
    // A QTextLayout cannot be copied, so it is held by pointer to let wrap return the struct.
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;
};

// Used for measuring, for listing the lines and for painting, which agree on the line breaks only
// as long as they pass matching widths.
WrappedText wrap(const QString& text, qreal maxWidth) {
    WrappedText wrapped;
    // A text layout breaks lines only at the line separator; a "\n" it would draw as nothing, gluing
    // the sentences on either side together.
    wrapped.layout =
        std::make_unique<QTextLayout>(QString(text).replace(u'\n', QChar::LineSeparator), messageFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    wrapped.layout->setTextOption(option);
    const qreal lineHeight = kLineHeight * kTextSize;
    const QFontMetricsF metrics(messageFont());
    // The text sits in the middle of its taller line.
    const qreal lead = (lineHeight - metrics.height()) / 2;
    // Lines can be created only between beginLayout and endLayout, and each needs its width set
    // before its natural width can be read.
    wrapped.layout->beginLayout();
    int lines = 0;
    for (QTextLine line = wrapped.layout->createLine(); line.isValid(); line = wrapped.layout->createLine()) {
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, lines * lineHeight + lead));
        wrapped.width = std::max(wrapped.width, line.naturalTextWidth());
        ++lines;
    }
    wrapped.layout->endLayout();
    // Text that wraps takes the whole width it was given, as a paragraph does.
    if (lines > 1)
        wrapped.width = maxWidth;
    // The height comes from the line count, not from the font: one line gives 1.3 * 14 = 18.2, two
    // give 36.4. A layout without lines counts as one.
    wrapped.height = std::max(1, lines) * lineHeight;
    return wrapped;
}

// What the AppToast functions share between calls. The view belongs to its layer, so entry is a
// guarded pointer that turns null if the layer is destroyed with the toast still up.
struct ToastState {
    QPointer<ToastView> entry;
    QString lastText;
    qint64 stampMs = 0;
    QTimer* dismissTimer = nullptr;
    // The deadline by AppClock. The timer only prompts a check against it.
    qint64 dueMs = 0;
    int showMs = AppToast::kNormalMs; // how long the toast up now stays after its last call
};

ToastState& state() {
    static ToastState toastState;
    return toastState;
}

void dismiss();

// Creates the timer on first use and restarts it on later calls, so that one deadline is pending
// at most.
void armDismissTimer(int ms) {
    ToastState& s = state();
    if (!s.dismissTimer) {
        s.dismissTimer = new QTimer(QCoreApplication::instance());
        s.dismissTimer->setObjectName(QStringLiteral("toastDismissTimer"));
        s.dismissTimer->setSingleShot(true);
        QObject::connect(s.dismissTimer, &QTimer::timeout, [] { AppToast::dismissIfDue(); });
        // The timer is a child of the application object and dies with it, while the static state
        // lives on; clearing the pointer keeps later calls from touching a deleted timer.
        QObject::connect(s.dismissTimer, &QObject::destroyed, [] { state().dismissTimer = nullptr; });
    }
    s.dismissTimer->start(ms);
}

void cancelDismissTimer() {
    if (state().dismissTimer)
        state().dismissTimer->stop();
}

// Does nothing more than stop the timer when no toast is current, so it may be called at any time.
void dismiss() {
    ToastState& s = state();
    cancelDismissTimer();
    // From here no toast counts as on screen, so the next call makes a new one even with this text.
    QPointer<ToastView> entry = std::exchange(s.entry, nullptr);
    if (!entry)
        return;
    // A toast that is not visible, for instance because its window is hidden, has nothing to
    // animate and is deleted directly.
    if (entry->isVisible())
        entry->animateOut();
    else
        entry->deleteLater();
}

} // namespace

// ------------------------------------------------------------------------------------------ ToastView

ToastView::ToastView(QWidget* layer, QString message, ToastType type, bool closable)
    : QWidget(layer), m_layer(layer), m_message(std::move(message)), m_type(type), m_closable(closable),
      m_controller(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("toast"));
    setAccessibleName(m_message);
    // A closable one takes presses: one on the pill closes it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_closable);
    if (m_closable) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Close"));
    }
    setFocusPolicy(Qt::NoFocus);
    // Changes of the layer's size arrive through eventFilter, which places the toast again.
    layer->installEventFilter(this);

    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    // Each step both moves and repaints the toast, since the slide and the fade are worked out
    // from the same m_t.
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_t = value.toReal();
        place();
        update();
    });
    // The end of the entrance comes through here too; only the end of the leave animation may
    // delete the view.
    connect(m_controller, &QVariantAnimation::finished, this, [this] {
        if (m_leaving) {
            hide();
            deleteLater();
        }
    });
    m_controller->setDuration(kEnterMs);
    m_controller->setDirection(QAbstractAnimation::Forward);
    // Placed before it is shown, so that it does not appear for a moment at a default position.
    place();
    QWidget::show();
    raise();
    m_controller->start();
}

QString ToastView::glyphName() const {
    switch (m_type) {
    case ToastType::success:
        return QStringLiteral("check_circle");
    case ToastType::error:
        return QStringLiteral("error");
    case ToastType::info:
        break;
    }
    return QStringLiteral("info");
}

// Plays 1 to 0 by running the same values backwards. m_leaving is set first because place and
// paintEvent choose their curves by it; a second call returns early and does not restart the
// animation.
void ToastView::animateOut() {
    if (m_leaving)
        return;
    m_leaving = true;
    m_controller->stop();
    m_controller->setDuration(kLeaveMs);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDirection(QAbstractAnimation::Backward);
    m_controller->start();
}

// Width taken by the close sign and the gap before it: 11 + 17 = 28, or 0 when the toast cannot be
// closed. Measuring and painting both subtract it.
int ToastView::closeRoom() const {
    return m_closable ? kGlyphGap + kCloseSize : 0;
}

QStringList ToastView::shownLines() const {
    const int available = m_layer ? std::min(kMaxWidth, m_layer->width()) : kMaxWidth;
    // On a layer at least 620 wide the text gets 620 - 36 - 19 - 11 = 554, or 526 with the close
    // sign. The floor of 1 keeps the width positive on a very narrow layer. pillSize needs the
    // same sum, or the lines listed here would differ from those it measures.
    const qreal textRoom = std::max(1, available - 2 * kPadX - kGlyphSize - kGlyphGap - closeRoom());
    const WrappedText text = wrap(m_message, textRoom);
    QStringList lines;
    const QString laidOut = text.layout->text();
    for (int i = 0; i < text.layout->lineCount(); ++i) {
        const QTextLine line = text.layout->lineAt(i);
        QString shown = laidOut.mid(line.textStart(), line.textLength());
        // The separator that ended a line still counts as part of it and is taken off, so callers
        // get the visible text alone.
        while (shown.endsWith(QChar::LineSeparator))
            shown.chop(1);
        lines.append(shown);
    }
    return lines;
}

QSize ToastView::pillSize() const {
    const int available = m_layer ? std::min(kMaxWidth, m_layer->width()) : kMaxWidth;
    const qreal textRoom = std::max(1, available - 2 * kPadX - kGlyphSize - kGlyphGap - closeRoom());
    const WrappedText text = wrap(m_message, textRoom);
    const int width = 2 * kPadX + kGlyphSize + kGlyphGap + int(std::ceil(text.width)) + closeRoom();
    // The glyph sets the least height: one line of 18.2 is lower than the glyph's 19, so the pill
    // is 26 + 19 = 45 high; two lines give 26 + 37 = 63.
    const int height = 2 * kPadY + int(std::ceil(std::max<qreal>(kGlyphSize, text.height)));
    return QSize(std::min(width, std::max(available, 1)), height);
}

// In the layer's coordinates, as geometry() is, and without the shadow's margin.
QRect ToastView::pillGeometry() const {
    return geometry().marginsRemoved(kShadowRoom);
}

QSize ToastView::sizeHint() const {
    return pillSize().grownBy(kShadowRoom);
}

// Works out the whole geometry afresh from the layer, the parts to keep clear of and the
// animation's progress, so it can be called at any moment.
void ToastView::place() {
    if (!m_layer)
        return;
    const QSize pill = pillSize();
    // Enters from a quarter of its own height below its place.
    const qreal slide = m_leaving ? QEasingCurve(QEasingCurve::InCubic).valueForProgress(m_t)
                                  : QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_t);
    // For a pill 48 high the slide covers 12 px. Halfway through the entrance the curve stands at
    // 0.875, which leaves 1.5 px, rounded to 2.
    const int drop = int(std::lround((1 - slide) * pill.height() / 4.0));
    const QRect layer = m_layer->rect();
    QRect at(QPoint(0, 0), pill);
    at.moveLeft(layer.left() + (layer.width() - pill.width()) / 2);
    int bottom = layer.bottom() - kBottomGap;
    for (const QPointer<QWidget>& part : keptClearParts()) {
        // Parts that are gone, hidden or in another window do not push the toast up.
        if (!part || !part->isVisible() || part->window() != m_layer->window())
            continue;
        const QRect box(m_layer->mapFromGlobal(part->mapToGlobal(QPoint(0, 0))), part->size());
        // Only a part that overlaps the pill sideways counts, and the highest such part decides.
        // QRect's bottom is the last row inside, hence the extra 1: with a part starting at row
        // 500 the pill ends at row 487, leaving rows 488 to 499 free.
        if (box.left() <= at.right() && box.right() >= at.left())
            bottom = std::min(bottom, box.top() - kClearGap - 1);
    }
    at.moveBottom(bottom + drop);
    // The widget is larger than the pill by the shadow's room; paintEvent and pillGeometry take
    // the same margins off again.
    setGeometry(at.marginsAdded(kShadowRoom));
}

// Only watches: the event goes on to the layer as usual.
bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_layer && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintEvent(QPaintEvent*) {
    const qreal fade = m_leaving ? QEasingCurve(QEasingCurve::InQuad).valueForProgress(m_t)
                                 : QEasingCurve(QEasingCurve::OutQuad).valueForProgress(m_t);
    if (fade <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(fade);
    const QRectF pill = QRectF(rect()).marginsRemoved(kShadowRoom);

    // A soft shadow: rings that grow and fade out to the blur's reach.
    constexpr int rings = 6;
    painter.setPen(Qt::NoPen);
    for (int i = rings; i >= 1; --i) {
        const qreal spread = kShadowBlur * qreal(i) / rings / 2;
        QColor shadow(0, 0, 0);
        // The rings are filled shapes laid over one another, so their faint alphas add up towards
        // the pill. Their spread goes from 9 px down to 1.5 px in steps of 1.5.
        shadow.setAlphaF(0.2f / rings);
        painter.setBrush(shadow);
        painter.drawRoundedRect(pill.translated(0, kShadowDrop).adjusted(-spread, -spread, spread, spread),
                                kRadius + spread, kRadius + spread);
    }

    painter.setBrush(kBackground);
    painter.drawRoundedRect(pill, kRadius, kRadius);

    // Has to mirror the sums in pillSize: the padding, the glyph and its gap, and the room for the
    // close sign come off the pill's width, which leaves the text the width it was measured for.
    const QRectF content = pill.adjusted(kPadX, kPadY, -kPadX - closeRoom(), -kPadY);
    const qreal textRoom = std::max<qreal>(1, content.width() - kGlyphSize - kGlyphGap);
    const WrappedText text = wrap(m_message, textRoom);

    const QRectF glyph(content.left(), content.center().y() - kGlyphSize / 2.0, kGlyphSize, kGlyphSize);
    painter.setFont(AppFonts::icons(kGlyphSize));
    painter.setPen(glyphColour(m_type));
    painter.drawText(glyph, Qt::AlignCenter, glyphName());

    painter.setPen(kText);
    // The text block is centred on the same line as the glyph, whichever of the two is taller.
    const QPointF textAt(glyph.right() + kGlyphGap, content.center().y() - text.height / 2);
    text.layout->draw(&painter, textAt);

    if (m_closable) {
        const QRectF cross(content.right() + kGlyphGap, content.center().y() - kCloseSize / 2.0, kCloseSize,
                           kCloseSize);
        painter.setFont(AppFonts::icons(kCloseSize));
        painter.setPen(kText);
        painter.drawText(cross, Qt::AlignCenter, QStringLiteral("close"));
    }
}

// Presses on the shadow's margin are ignored and so pass on to the parent. A press on a toast that
// is already leaving is accepted but closes nothing, because current() may by then be a newer
// toast.
void ToastView::mousePressEvent(QMouseEvent* event) {
    if (m_closable && pillGeometry().contains(mapToParent(event->position().toPoint()))) {
        event->accept();
        if (AppToast::current() == this)
            AppToast::close();
        return;
    }
    event->ignore();
}

// ------------------------------------------------------------------------------------------- AppToast

void AppToast::show(QWidget* context, const QString& message, ToastType type, ToastDuration duration) {
    // A server's text may be of any length; a toast never lays out more than a few lines of it.
    const QString text = TextCut::head(message, kMaxChars).trimmed();
    // Text that is empty after trimming leaves a toast that is up as it was, as does a context
    // without a toast layer.
    if (text.isEmpty())
        return;
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host || !host->toastLayer())
        return;
    ToastState& s = state();
    const qint64 now = AppClock::nowMs();
    // Each repeat renews the stamp, so calls at 0, 1500 and 3000 ms keep a single toast while it
    // is up, although the last comes more than 1800 ms after the first.
    const bool sameToastUp =
        s.entry && !s.entry->isLeaving() && s.lastText == text && now - s.stampMs < kSameToastMs;
    if (sameToastUp) {
        s.stampMs = now;
    } else {
        s.lastText = text;
        s.stampMs = now;
        cancelDismissTimer();
        // The state lets go of the old view before the new one is made, so current() does not
        // return a view that awaits deletion.
        if (QPointer<ToastView> old = std::exchange(s.entry, nullptr)) {
            // Replaced at once, without its leave animation.
            old->hide();
            old->deleteLater();
        }
        // A warning that stays long can be closed once read.
        s.entry = new ToastView(host->toastLayer(), text, type, duration == ToastDuration::extended);
    }
    const int showMs = duration == ToastDuration::extended ? kExtendedMs
                       : duration == ToastDuration::brief  ? kBriefMs
                                                           : kNormalMs;
    // The same warning again never shortens the time it stays.
    s.showMs = sameToastUp ? std::max(s.showMs, showMs) : showMs;
    // A repeat counts the full time again from now; the timer is restarted to match.
    s.dueMs = now + s.showMs;
    armDismissTimer(s.showMs);
}

void AppToast::success(QWidget* context, const QString& message) {
    show(context, message, ToastType::success);
}

void AppToast::error(QWidget* context, const QString& message, ToastDuration duration) {
    show(context, message, ToastType::error, duration);
}

// Being signed out raises no toast; any other refusal shows its detail as an error.
void AppToast::problem(QWidget* context, const std::exception_ptr& error) {
    const ServerRefusal refusal = ServerRefusal::from(error);
    if (refusal.kind() == RefusalKind::signedOut)
        return;
    AppToast::error(context, refusal.detail());
}

// Called when the timer fires, but AppClock decides. With 3 ms left the timer is armed again for 3
// ms. With a show time of 4000 and a clock set back so that 5000 seem left, the toast goes at
// once.
void AppToast::dismissIfDue() {
    ToastState& s = state();
    if (!s.entry) {
        cancelDismissTimer();
        return;
    }
    const qint64 left = s.dueMs - AppClock::nowMs();
    // A clock set back by more than a toast's life must not keep the toast up.
    if (left <= 0 || left > s.showMs) {
        dismiss();
        return;
    }
    armDismissTimer(int(left));
}

void AppToast::close() {
    dismiss();
}

// Null as soon as a toast starts to leave, even while it is still fading on screen.
ToastView* AppToast::current() {
    return state().entry;
}

// Registering a part twice has no effect, and a null part only clears out entries whose widgets
// are gone. The part is not owned, and the list is read the next time a toast places itself.
void AppToast::keepClear(QWidget* part) {
    QList<QPointer<QWidget>>& parts = keptClearParts();
    parts.removeAll(nullptr);
    if (part && !parts.contains(part))
        parts.append(part);
}
