/*
 * Shows the bill as a scrolling column of rows that paint themselves, one row per line id. A cart
 * change reaches showLines, which adds, updates, moves or drops rows; changedLine then picks the
 * line to point out, and _punched makes its row glow and the list glide to it. Taps on a row go to
 * the cart notifier or a dialog, and the result comes back through setLine. Within a row,
 * painting, hit testing, sizing and the screen reader share one set of rectangles. Rows must be
 * updated before a punch is announced, and the layout settled before a row's position is read.
 */
#include "features/pos/bill/bill_lines.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "core/utils/money.h"
#include "core/window/guarded_part.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/bill/bill_dialogs.h"
#include "features/pos/bill/bill_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr QMargins kLineMargins{16, 10, 16, 10};
constexpr int kLineSpacing = 4;
constexpr int kLineNameGap = 10;
constexpr QSize kLineKey{44, 44};
// The keys' band is lower than the keys, which reach into the space round it as they always have.
constexpr int kLineControlsHeight = 36;
constexpr int kLineQuantityWidth = 42;
constexpr int kLineChipGap = 6;

// This font and those below are built on first use and kept, so measuring and painting do not ask
// AppFonts each time. Both must take a text's font from the same function, or the text would not
// fit the box measured for it.
const QFont& lineNameFont() {
    static const QFont font = AppFonts::text(Metrics::TextSize::body, QFont::DemiBold);
    return font;
}

const QFont& lineTotalFont() {
    static const QFont font = AppFonts::text(Metrics::TextSize::body, QFont::Bold);
    return font;
}

const QFont& lineAddOnsFont() {
    static const QFont font = AppFonts::text(Metrics::TextSize::caption);
    return font;
}

const QFont& lineNoteFont() {
    static const QFont font = [] {
        QFont italic = AppFonts::text(12);
        italic.setItalic(true);
        return italic;
    }();
    return font;
}

const QFont& lineQuantityFont() {
    static const QFont font = AppFonts::text(Metrics::TextSize::label, QFont::Bold);
    return font;
}

// The keys draw their glyphs as the theme's push buttons draw their labels.
const QFont& lineKeyFont() {
    static const QFont font = [] {
        QFont glyphs = AppFonts::icons(Metrics::TextSize::icon);
        glyphs.setWeight(QFont::DemiBold);
        return glyphs;
    }();
    return font;
}

// placesFor, minimumSizeHint and paintEvent all take the look from here, so a chip is drawn at the
// size it was measured with.
AppChip::Look lineChipLook() {
    AppChip::Look look;
    look.fontSize = 12.5;
    return look;
}

// The height the text takes when wrapped to the width. The box is over a million pixels tall, so
// height never limits the result, and a width of zero or less is measured as 1.
int lineTextHeight(const QFont& font, int width, const QString& text, const QWidget* device) {
    const QFontMetrics metrics(font, const_cast<QWidget*>(device));
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// A priority of 3 reads "P-3"; 0 means none is set and gives the plain word. The label's width
// differs between the two, which is why setLine drops the cached minimum width.
QString linePriorityLabel(int priority) {
    return priority > 0 ? QStringLiteral("P-") + QString::number(priority) : QStringLiteral("Priority");
}

void drawLineText(QPainter& painter, const QRect& box, const QFont& font, const QColor& ink, int flags,
                  const QString& text) {
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(box, flags, text);
}

// A bill line's texts, keys and chips for a screen reader, as they were when each had a widget: named
// by what they show, the keys and chips pressed as a tap presses them.
class LineRowPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LineRowPartAccessible(LineRow* row, LineRow::Part part) : m_row(row), m_part(part) {}

    bool isValid() const override { return !m_row.isNull(); }
    // A part has no QObject of its own, so Qt cannot find its interface through one.
    // LineRowAccessible registers each part and keeps its id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_row ? m_row->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_row); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && m_row ? m_row->text(m_part) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Accessibility rectangles are in screen coordinates, while partRect is relative to the row.
    // For a chip this is the tap area, not the smaller face that is drawn.
    QRect rect() const override {
        if (!m_row)
            return QRect();
        const QRect box = m_row->partRect(m_part);
        return QRect(m_row->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override {
        return isControl() ? QAccessible::Button : QAccessible::StaticText;
    }
    // A part with nothing to show, such as the note of a line without one, stays in the tree but
    // is marked invisible, so child indexes do not shift. Only keys and chips can be disabled, and
    // only chips carry a checked state.
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !m_row || !m_row->isVisible() || !m_row->isShown(m_part);
        state.disabled = isControl() && (!m_row || !m_row->takesTaps(m_part));
        if (m_part == LineRow::Part::noteChip || m_part == LineRow::Part::priorityChip) {
            state.checkable = true;
            state.checked = m_row && m_row->isSelected(m_part);
        }
        return state;
    }
    // Only the keys and chips offer the press action; the texts return null here, so a screen
    // reader does not present them as something to press.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface && isControl()
                   ? static_cast<QAccessibleActionInterface*>(this)
                   : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through LineRow::press, which checks takesTaps again, so a locked row ignores a screen
    // reader's press just as it ignores a tap.
    void doAction(const QString& name) override {
        if (name == pressAction() && m_row)
            m_row->press(m_part);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool isControl() const {
        return m_part == LineRow::Part::minus || m_part == LineRow::Part::plus ||
               m_part == LineRow::Part::noteChip || m_part == LineRow::Part::priorityChip;
    }

    // Guarded because a screen reader may still hold this interface after the row is deleted; the
    // pointer then turns null and isValid reports it.
    QPointer<LineRow> m_row;
    LineRow::Part m_part;
};

// The order is the child order a screen reader meets, and an index here is also the index into
// LineRowAccessible::m_parts.
constexpr LineRow::Part kLineParts[] = {
    LineRow::Part::name, LineRow::Part::total,    LineRow::Part::addOns,
    LineRow::Part::note, LineRow::Part::minus,    LineRow::Part::quantity,
    LineRow::Part::plus, LineRow::Part::noteChip, LineRow::Part::priorityChip};
constexpr int kLinePartCount = int(std::size(kLineParts));

class LineRowAccessible : public QAccessibleWidget {
public:
    explicit LineRowAccessible(LineRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    // The parts were registered with Qt's accessibility cache, which holds them until told
    // otherwise, so they are removed together with their row. An id of 0 marks a part that was
    // never asked for.
    ~LineRowAccessible() override {
        for (QAccessible::Id id : m_parts) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return kLinePartCount; }
    // Parts are made on first request and the same interface is returned afterwards. The method is
    // const by Qt's signature, hence the mutable ids.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= kLinePartCount)
            return nullptr;
        if (!m_parts[index])
            m_parts[index] = QAccessible::registerAccessibleInterface(
                new LineRowPartAccessible(static_cast<LineRow*>(widget()), kLineParts[index]));
        return QAccessible::accessibleInterface(m_parts[index]);
    }
    // Compares only parts that already exist; a part not yet created cannot be the one passed in,
    // so none is created for the search.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < kLinePartCount; ++i) {
            if (m_parts[i] && QAccessible::accessibleInterface(m_parts[i]) == child)
                return i;
        }
        return -1;
    }
    // x and y are screen coordinates, like rect(). Invisible parts are skipped because their
    // rectangles may be left empty or hold nothing to read.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < kLinePartCount; ++i) {
            QAccessibleInterface* part = child(i);
            if (!part->state().invisible && part->rect().contains(x, y))
                return part;
        }
        return nullptr;
    }

private:
    mutable QAccessible::Id m_parts[kLinePartCount] = {};
};

// Qt calls the factory with class names for many kinds of object; returning null for the others
// leaves them to the remaining factories.
QAccessibleInterface* lineRowAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("LineRow")) {
        if (auto* row = qobject_cast<LineRow*>(object))
            return new LineRowAccessible(row);
    }
    return nullptr;
}

} // namespace

// The first line of the new bill that is new or has another quantity. From {1: 2, 2: 1} to {1: 2,
// 2: 3} it returns 2. A removed line, a changed note or a changed priority gives nothing, and so
// does a first bill with no previous one.
std::optional<int> changedLine(const Cart* previous, const Cart& next) {
    if (!previous)
        return std::nullopt;
    QHash<int, int> before;
    for (const CartLine& line : previous->lines)
        before.insert(line.id(), line.quantity());
    for (const CartLine& line : next.lines) {
        const auto it = before.constFind(line.id());
        if (it == before.constEnd() || it.value() != line.quantity())
            return line.id();
    }
    return std::nullopt;
}

// -------------------------------------------------------------------------------------------- LineRow

LineRow::LineRow(ProviderContainer& container, BillLines* list, const CartLine& line, const QString& currency)
    : QWidget(nullptr), m_container(container), m_line(line) {
    setObjectName(QStringLiteral("billLine"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, Qt sends move events only while a button is held, and the hover face would
    // not follow the pointer.
    setMouseTracking(true);
    // The static makes the factory install once, with the first row, however many rows are built
    // later.
    static const bool readable = (QAccessible::installFactory(lineRowAccessible), true);
    Q_UNUSED(readable);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Names, add-ons and notes wrap, so the layout has to ask heightForWidth instead of relying on
    // a fixed height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Runs m_glow from 1 down to 0. It has to exist before the punch check further down, because
    // take starts it.
    m_glowAnimation = new QVariantAnimation(this);
    m_glowAnimation->setStartValue(1.0);
    m_glowAnimation->setEndValue(0.0);
    m_glowAnimation->setDuration(int(kGlow.count()));
    m_glowAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_glowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_glow = value.toDouble();
        update(); // this row only
    });
    connect(m_glowAnimation, &QVariantAnimation::finished, this, [this] {
        m_glow = 0;
        update();
    });

    setLine(line, currency);
    // A row built while its line is still highlighted missed the signal, so it picks the punch up
    // here.
    if (list->punch() && list->punch()->id == line.id())
        take(*list->punch());
    connect(list, &BillLines::punchChanged, this, [this](const std::optional<BillPunch>& punch) {
        // Clearing the highlight leaves a running glow alone; a hidden row catches up when it is built.
        if (punch && punch->id == m_line.id() && isVisible())
            take(*punch);
    });
}

void LineRow::setLine(const CartLine& line, const QString& currency) {
    // A line's item, variant and add-ons never change under its id; a tap elsewhere leaves this row be.
    if (m_shown && line.id() == m_line.id() && line.quantity() == m_line.quantity() &&
        line.priority() == m_line.priority() && line.signature() == m_line.signature() &&
        currency == m_currency)
        return;
    m_shown = true;
    m_line = line;
    m_currency = currency;
    m_total = formatMoney(line.unitPrice() * line.quantity(), currency);
    QStringList addOns;
    for (const CartModifier& modifier : line.modifiers())
        addOns << modifier.label();
    m_addOns = addOns.join(QStringLiteral(", "));
    // The texts decide wrapping and widths, so both cached geometries and the minimum width are
    // dropped. -1 is no real width and forces a new calculation at the next request.
    m_places.width = -1;
    m_measured.width = -1;
    m_minimumWidth = -1;
    updateGeometry();
    update();
}

void LineRow::setLocked(bool locked) {
    if (m_locked == locked)
        return;
    m_locked = locked;
    // Forgetting the press means that a button held down while the line gets locked does nothing
    // on release.
    if (locked)
        m_pressed.reset();
    // Called after m_locked is set, so that pointAt finds the hovered control no longer takes taps
    // and drops its hover face and hand cursor.
    pointAt(m_hovered);
    update();
}

void LineRow::setFirst(bool first) {
    if (m_first == first)
        return;
    m_first = first;
    update();
}

QString LineRow::text(Part part) const {
    switch (part) {
    case Part::name:
        return m_line.displayName();
    case Part::total:
        return m_total;
    case Part::addOns:
        return m_addOns;
    case Part::note:
        return m_line.note().value_or(QString());
    // These words are drawn with the icon font in paintEvent and also serve as the accessible
    // name. At a quantity of 1 the minus key shows "delete", from 2 upwards "remove".
    case Part::minus:
        return m_line.quantity() <= 1 ? QStringLiteral("delete") : QStringLiteral("remove");
    case Part::quantity:
        return QString::number(m_line.quantity());
    case Part::plus:
        return QStringLiteral("add");
    case Part::noteChip:
        return QStringLiteral("Note");
    case Part::priorityChip:
        return linePriorityLabel(m_line.priority());
    }
    return QString();
}

// Decides both whether placesFor reserves height and whether paintEvent draws. For the note it is
// the presence of the value that counts, not its text.
bool LineRow::isShown(Part part) const {
    if (part == Part::addOns)
        return !m_addOns.isEmpty();
    if (part == Part::note)
        return m_line.note().has_value();
    return true;
}

bool LineRow::takesTaps(Part part) const {
    const bool control =
        part == Part::minus || part == Part::plus || part == Part::noteChip || part == Part::priorityChip;
    return control && !m_locked && isEnabled();
}

bool LineRow::isSelected(Part part) const {
    if (part == Part::noteChip)
        return m_line.note().has_value();
    if (part == Part::priorityChip)
        return m_line.priority() > 0;
    return false;
}

QRect LineRow::partRect(Part part) const {
    return places().of(part);
}

// Gives the tap areas for the chips; painting uses faceOf for what is drawn. The priority chip
// breaks out to the last return so that every path returns a reference.
const QRect& LineRow::Places::of(Part part) const {
    switch (part) {
    case Part::name:
        return name;
    case Part::total:
        return total;
    case Part::addOns:
        return addOns;
    case Part::note:
        return note;
    case Part::minus:
        return minus;
    case Part::quantity:
        return quantity;
    case Part::plus:
        return plus;
    case Part::noteChip:
        return noteChip;
    case Part::priorityChip:
        break;
    }
    return priorityChip;
}

// Laid out as a column: the name beside its total, the add-ons and the note when there are any, then
// the keys on the left and the chips on the right, centred on the keys.
LineRow::Places LineRow::placesFor(int width) const {
    Places at;
    at.width = width;
    const int left = kLineMargins.left();
    const int inner = std::max(0, width - kLineMargins.left() - kLineMargins.right());
    int y = kLineMargins.top();

    const QFontMetrics totalMetrics(lineTotalFont(), const_cast<LineRow*>(this));
    const int totalWidth = totalMetrics.horizontalAdvance(m_total);
    // The total takes the width it needs and the name wraps in the rest. In a row 360 wide the
    // inner width is 328; a total of 60 leaves the name 258, and the total starts at x = 284.
    const int nameWidth = std::max(0, inner - kLineNameGap - totalWidth);
    const int nameHeight = lineTextHeight(lineNameFont(), nameWidth, m_line.displayName(), this);
    at.name = QRect(left, y, nameWidth, nameHeight);
    at.total = QRect(left + inner - totalWidth, y, totalWidth, totalMetrics.height());
    // The name may wrap over several lines while the total has one, so the taller of the two sets
    // where the next part starts.
    y += std::max(nameHeight, totalMetrics.height()) + kLineSpacing;

    if (isShown(Part::addOns)) {
        at.addOns = QRect(left, y, inner, lineTextHeight(lineAddOnsFont(), inner, m_addOns, this));
        y += at.addOns.height() + kLineSpacing;
    }
    if (isShown(Part::note)) {
        at.note = QRect(left, y, inner, lineTextHeight(lineNoteFont(), inner, text(Part::note), this));
        y += at.note.height() + kLineSpacing;
    }

    // (36 - 44) / 2 is -4: the keys start 4 above the band, which is exactly the spacing under the
    // text before it, and end 4 below it, inside the bottom margin.
    const int keyTop = y + (kLineControlsHeight - kLineKey.height()) / 2;
    at.minus = QRect(QPoint(left, keyTop), kLineKey);
    // QRect::right() is the last pixel inside, hence the + 1. The minus key covers 16 to 59, the
    // quantity starts at 60 and the plus key at 102.
    at.quantity = QRect(at.minus.right() + 1, keyTop, kLineQuantityWidth, kLineKey.height());
    at.plus = QRect(QPoint(at.quantity.right() + 1, keyTop), kLineKey);
    const AppChip::Look look = lineChipLook();
    const QSize prioritySize = AppChip::faceSize(text(Part::priorityChip), look, this);
    const QSize noteSize = AppChip::faceSize(text(Part::noteChip), look, this);
    const int controls = std::max({kLineControlsHeight, prioritySize.height(), noteSize.height()});
    // In a row too narrow for everything, the chips run past the right margin instead of sliding
    // over the keys. With chips 60 and 50 wide the controls need 88 + 42 + 6 + 110 = 246, so at an
    // inner width of 208 the right edge is still 16 + 246.
    const int right = left + std::max(inner, 2 * kLineKey.width() + kLineQuantityWidth + kLineChipGap +
                                                 prioritySize.width() + noteSize.width());
    at.priorityFace =
        QRect(QPoint(right - prioritySize.width(), y + (controls - prioritySize.height()) / 2), prioritySize);
    at.noteFace = QRect(QPoint(at.priorityFace.left() - kLineChipGap - noteSize.width(),
                               y + (controls - noteSize.height()) / 2),
                        noteSize);
    // A finger needs as much as a key: the chips take taps over the keys' height, as wide as a key at
    // the least, round the faces they draw.
    const auto tapArea = [](const QRect& face) {
        const int dx = std::max(0, kLineKey.width() - face.width());
        const int dy = std::max(0, kLineKey.height() - face.height());
        return face.adjusted(-dx / 2, -dy / 2, dx - dx / 2, dy - dy / 2);
    };
    at.priorityChip = tapArea(at.priorityFace);
    at.noteChip = tapArea(at.noteFace);
    at.height = y + controls + kLineMargins.bottom();
    return at;
}

// Worked out again only when the width has changed or setLine has reset it. The reference points
// into the cache, so it should not be kept across a resize or a setLine.
const LineRow::Places& LineRow::places() const {
    if (m_places.width != width())
        m_places = placesFor(width());
    return m_places;
}

// Layouts probe widths the row does not have yet. Those go to m_measured, so that a probe does not
// throw away the places used for painting and taps at the current width.
int LineRow::heightForWidth(int width) const {
    if (width == m_places.width)
        return m_places.height;
    if (width == this->width())
        return places().height;
    if (width != m_measured.width)
        m_measured = placesFor(width);
    return m_measured.height;
}

// Uses the same sum of keys, quantity, gap and chips as placesFor, plus the margins, so at this
// width the chips end exactly at the right margin. The height is the one the texts need when
// wrapped to it.
QSize LineRow::minimumSizeHint() const {
    if (m_minimumWidth < 0) {
        const AppChip::Look look = lineChipLook();
        const int controls = 2 * kLineKey.width() + kLineQuantityWidth + kLineChipGap +
                             AppChip::faceSize(text(Part::priorityChip), look, this).width() +
                             AppChip::faceSize(text(Part::noteChip), look, this).width();
        m_minimumWidth = kLineMargins.left() + controls + kLineMargins.right();
    }
    return QSize(m_minimumWidth, heightForWidth(m_minimumWidth));
}

QSize LineRow::sizeHint() const {
    return minimumSizeHint();
}

// Tests tap areas, not faces. The areas of two narrow chips can overlap, and then the note chip
// wins because it is tested first.
std::optional<LineRow::Part> LineRow::controlAt(const QPoint& point) const {
    const Places& at = places();
    for (Part part : {Part::minus, Part::plus, Part::noteChip, Part::priorityChip}) {
        if (at.of(part).contains(point))
            return part;
    }
    return std::nullopt;
}

// Under the pointer a key or chip that takes taps shows the hand, and a key its hover face.
void LineRow::pointAt(std::optional<Part> part) {
    if (part && !takesTaps(*part))
        part.reset();
    // Mouse moves arrive constantly; the row is repainted only when the pointer enters or leaves a
    // control.
    if (part == m_hovered)
        return;
    m_hovered = part;
    if (part)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

// Only a left press on a control that takes taps is kept. Everything else goes to QWidget, which
// ignores it so the parent can have it.
void LineRow::mousePressEvent(QMouseEvent* event) {
    const std::optional<Part> part = controlAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !part || !takesTaps(*part)) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = part;
    update();
}

void LineRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Part pressed = *m_pressed;
    m_pressed.reset();
    update();
    // The tap counts only if the button is released over the control it was pressed on and that
    // control still takes taps, since the line may have been locked in between.
    if (controlAt(event->position().toPoint()) == pressed && takesTaps(pressed))
        tap(pressed); // last: it may take this row off the bill
}

void LineRow::mouseMoveEvent(QMouseEvent* event) {
    pointAt(controlAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void LineRow::leaveEvent(QEvent* event) {
    pointAt(std::nullopt);
    QWidget::leaveEvent(event);
}

void LineRow::press(Part part) {
    if (takesTaps(part))
        tap(part);
}

void LineRow::tap(Part part) {
    switch (part) {
    case Part::minus:
    case Part::plus:
        runInPart(this, "stepper", [this, part] {
            // The row does not change its own count. The new quantity shows when BillLines hears
            // the cart change and passes the line to setLine.
            m_container.notifier(cartProvider).bump(m_line.id(), part == Part::plus ? 1 : -1);
        });
        return;
    case Part::noteChip:
        openNote();
        return;
    case Part::priorityChip:
        openPriority();
        return;
    default:
        return;
    }
}

void LineRow::take(const BillPunch& punch) {
    if (punch.token == m_token)
        return; // a rebuild with the same token does not restart the glow
    // The token is new with each punch, so a second tap on the same line restarts the glow from
    // full, while the same punch seen twice does not.
    m_token = punch.token;
    m_glowAnimation->stop();
    m_glow = 1.0;
    m_glowAnimation->start();
    update();
}

void LineRow::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The divider is drawn at the top of each row but the first, so there is one between
    // neighbours and none at either end of the list.
    if (!m_first) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.divider);
        painter.drawRect(QRect(16, 0, width() - 16, 1));
    }
    if (isGlowing()) {
        QColor fill = colors.primary;
        // The tint follows the animation: 0.15 opacity at the start, 0.075 when m_glow is 0.5, and
        // nothing at the end.
        fill.setAlphaF(float(0.15 * m_glow));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(8, 3, -8, -4), Metrics::Radius::control,
                                Metrics::Radius::control);
    }

    // The texts read on the plain surfaces, as every plain label of the till does.
    const auto ink = [&colors](const QColor& role, const QFont& font) {
        return legibleInk(role, colors, font.pixelSize() >= 24 ? kLargeTextContrast : kTextContrast);
    };
    const Places& at = places();
    const int wrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    drawLineText(painter, at.name, lineNameFont(), ink(colors.textPrimary, lineNameFont()), wrap,
                 m_line.displayName());
    drawLineText(painter, at.total, lineTotalFont(), ink(colors.textPrimary, lineTotalFont()),
                 Qt::AlignRight | Qt::AlignTop, m_total);
    if (isShown(Part::addOns))
        drawLineText(painter, at.addOns, lineAddOnsFont(), ink(colors.textSecondary, lineAddOnsFont()), wrap,
                     m_addOns);
    if (isShown(Part::note))
        drawLineText(painter, at.note, lineNoteFont(), ink(colors.textPrimary, lineNoteFont()), wrap,
                     text(Part::note));
    drawLineText(painter, at.quantity, lineQuantityFont(), ink(colors.textPrimary, lineQuantityFont()),
                 Qt::AlignCenter, text(Part::quantity));

    for (Part key : {Part::minus, Part::plus}) {
        const QRect box = at.of(key);
        // Pressed wins over hovered when both hold. The opacity is multiplied with the theme
        // colour's own, so a translucent primary stays proportionally lighter.
        if (takesTaps(key) && (m_pressed == key || m_hovered == key)) {
            QColor face = colors.primary; // the theme's text buttons under the pointer and pressed
            face.setAlphaF(float(face.alphaF() * (m_pressed == key ? 0.12 : 0.08)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(face);
            painter.drawRoundedRect(QRectF(box), Metrics::Radius::button, Metrics::Radius::button);
        }
        drawLineText(painter, box, lineKeyFont(), takesTaps(key) ? colors.primary : colors.textDisabled,
                     Qt::AlignCenter, text(key));
    }
    const AppChip::Look look = lineChipLook();
    for (Part chip : {Part::noteChip, Part::priorityChip})
        AppChip::paintFace(painter, at.faceOf(chip), text(chip), isSelected(chip), takesTaps(chip), look,
                           colors);
}

void LineRow::openNote() {
    // The save callback holds the container handle and the line id, not the row: the row may be
    // deleted while the dialog is open, and the note must still reach its line.
    const ContainerHandle container = m_container.handle();
    const int id = m_line.id();
    runDetached(showNoteDialog(
                    this, m_line.note().value_or(QString()),
                    [container, id](const QString& text, int count) {
                        container->notifier(cartProvider).splitWithNote(id, count, text);
                    },
                    QStringLiteral("Note for the kitchen"), m_line.quantity(), m_line.displayName()),
                QStringLiteral("bill line note"));
}

void LineRow::openPriority() {
    runDetached(showPriorityDialog(this, m_container, m_line), QStringLiteral("bill line priority"));
}

// ------------------------------------------------------------------------------------------ BillLines

BillLines::BillLines(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("billLines"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_empty = new PlainLabel(QStringLiteral("billEmpty"), QString(), AppFonts::text(Metrics::TextSize::body),
                             &AppColorsTheme::textSecondary, this);
    m_empty->setText(QStringLiteral("Tap an item to start a bill."));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack->addWidget(m_empty);

    m_area = new QScrollArea;
    m_area->setObjectName(QStringLiteral("billLineList"));
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("billLineColumn"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 4, 0, 4);
    m_column->setSpacing(0);
    // The stretch takes the spare height, so a short bill stays at the top. Rows are inserted
    // before it and it remains the last item.
    m_column->addStretch(1);
    m_area->setWidget(m_content);
    m_hints = new ScrollHints(m_area, ScrollHints::kDefaultStep, this);
    m_stack->addWidget(m_hints);

    // Read before the cart is listened to, because showLines builds rows with m_currency.
    m_currency = m_container.read(billCurrencyProvider);
    listenTo(m_container, this, billCurrencyProvider, [this](const QString*, const QString& currency) {
        m_currency = currency;
        // The line is the same but its total has to be written again; setLine notices the
        // different currency.
        for (LineRow* row : std::as_const(m_keys))
            row->setLine(row->line(), currency);
    });
    listenTo(
        m_container, this, cartProvider,
        [this](const Cart* previous, const Cart& next) {
            // The rows come first: a line just added needs its row before punchChanged is emitted,
            // or nothing would glow.
            showLines(next);
            if (const std::optional<int> id = changedLine(previous, next))
                _punched(*id, next.lines);
        },
        true);
}

// The frame timer's callback holds a plain this, so the timers and the glide are let go before the
// widgets they work on are destroyed.
BillLines::~BillLines() {
    m_punchTimer.reset();
    m_frame.reset();
    m_glide.reset();
}

QScrollBar* BillLines::_scroll() const {
    return m_area->verticalScrollBar();
}

bool BillLines::isScrolling() const {
    return m_glide.has_value();
}

// Brings the column in line with the cart by id. Rows that stay are reused, so a running glow, a
// hover or a press survives changes to other lines.
void BillLines::showLines(const Cart& cart) {
    // Rows of lines that left the bill go; the others keep their state whatever moved around them.
    QSet<int> present;
    for (const CartLine& line : cart.lines)
        present.insert(line.id());
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (!present.contains(it.key())) {
            LineRow* row = it.value();
            m_column->removeWidget(row);
            row->hide();
            row->deleteLater(); // may be the row whose button removed it
            it = m_keys.erase(it);
        } else {
            ++it;
        }
    }

    for (qsizetype i = 0; i < cart.lines.size(); ++i) {
        const CartLine& line = cart.lines[i];
        LineRow* row = m_keys.value(line.id());
        if (!row) {
            row = new LineRow(m_container, this, line, m_currency);
            m_keys.insert(line.id(), row);
        } else {
            row->setLine(line, m_currency);
        }
        row->setFirst(i == 0);
        row->setLocked(cart.isSending(line.id()));
        // Places before i are already right, so a row is moved only if another item stands at its
        // index. When B leaves A, B, C, the rows A and C already stand at 0 and 1 and are not
        // touched. Past the last row the item is the stretch, whose widget is null, so a new row
        // goes in before it.
        QLayoutItem* standing = m_column->itemAt(int(i));
        if (!standing || standing->widget() != row) {
            m_column->removeWidget(row);
            m_column->insertWidget(int(i), row);
        }
        row->show();
    }
    m_stack->setCurrentWidget(cart.lines.isEmpty() ? static_cast<QWidget*>(m_empty) : m_hints);
}

void BillLines::_punched(int id, const QList<CartLine>& lines) {
    // A fresh token each time lets rows tell a new punch on the same line from the one they have
    // already shown.
    ++m_token;
    m_punch = BillPunch{id, m_token};
    emit punchChanged(m_punch);

    // Storing the new timer replaces the previous one, so the highlight lasts kPunchFor from the
    // latest change. The guard covers a list that is gone by then, and a hidden list keeps its
    // punch.
    m_punchTimer = m_container.timers().start(kPunchFor, [guard = LiveGuard(this)] {
        if (!guard || !guard->isVisible())
            return;
        guard->m_punch.reset();
        emit guard->punchChanged(guard->m_punch);
    });

    qsizetype position = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].id() == id) {
            position = i;
            break;
        }
    }
    const qsizetype count = lines.size();
    // After the frame: the new row has its place in the layout only then.
    QTimer::singleShot(0, this, [this, id, position, count] { _bring(id, position, count); });
}

// Does nothing for an id not found, where position is -1. A row that has its place is brought in
// directly; otherwise the list first glides to roughly where it should be and _exact finishes the
// job.
void BillLines::_bring(int id, qsizetype position, qsizetype count) {
    if (!isVisible() || position < 0 || count == 0)
        return;
    if (laidOutRow(id)) {
        _exact(id);
        return;
    }
    const double share = double(position) / double(count);
    std::function<int()> aim = [this, share] { return int(double(_scroll()->maximum()) * share); };
    scrollTo(std::move(aim), kFarScrollFor, [this, id] { _exact(id); });
}

// Scrolls no further than needed to show the row with kEdgeRoom to spare, and not at all if it
// already is. If that room were 8, with a viewport 400 high scrolled to 100, a row from 480 to 560
// would pass the lower limit of 492 and the target would be 560 - 400 + 8 = 168.
void BillLines::_exact(int id) {
    if (!isVisible())
        return;
    LineRow* row = laidOutRow(id);
    if (!row)
        return;
    const int top = row->mapTo(m_content, QPoint(0, 0)).y();
    const int bottom = top + row->height();
    const int offset = _scroll()->value();
    const int height = m_area->viewport()->height();
    if (top >= offset + kEdgeRoom && bottom <= offset + height - kEdgeRoom)
        return;
    // Which edge the row is brought to is settled now; where that edge stands is asked at each frame.
    const bool toBottom = top >= offset + kEdgeRoom;
    std::function<int()> aim = [this, id, toBottom] {
        const LineRow* placed = m_keys.value(id);
        if (!placed || placed->geometry().isEmpty())
            return _scroll()->value(); // the line left the bill meanwhile: stay
        const int rowTop = placed->mapTo(m_content, QPoint(0, 0)).y();
        return toBottom ? rowTop + placed->height() - m_area->viewport()->height() + kEdgeRoom
                        : rowTop - kEdgeRoom;
    };
    // The aim may lie outside the range, for example above 0 for the first row. Clamping before
    // the comparison avoids starting a glide that would not move.
    const int target = std::clamp(aim(), _scroll()->minimum(), _scroll()->maximum());
    if (target != offset)
        scrollTo(std::move(aim), kScrollFor, {});
}

// Lays the list out now. A posted layout request climbs one level per turn of the event loop (a row,
// then the column, then the scroll area), so answering the ones queued once would measure the rows
// against a column or a scroll range that is about to change.
void BillLines::settleLayout() {
    // The null receiver means that layout requests waiting for any widget are answered, not just
    // those of this list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_column->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &request);
}

// Settles the layout before looking, so the geometry is current but the call is not a cheap
// lookup. Returns null for an unknown id as well as for a row without a size.
LineRow* BillLines::laidOutRow(int id) {
    settleLayout();
    LineRow* row = m_keys.value(id);
    return row && !row->geometry().isEmpty() ? row : nullptr;
}

// Replaces a glide already under way, whose follow-up then does not run. The new one starts from
// where the bar stands now, so there is no jump.
void BillLines::scrollTo(std::function<int()> aim, std::chrono::milliseconds duration,
                         std::function<void()> then) {
    m_glide =
        Glide{_scroll()->value(), std::move(aim), duration, std::chrono::milliseconds(0), std::move(then)};
    _nextFrame();
}

// The last frame falls on the end of the duration, not after it.
void BillLines::_nextFrame() {
    const std::chrono::milliseconds delay =
        std::clamp(m_glide->duration - m_glide->elapsed, std::chrono::milliseconds(0), kFrame);
    // Elapsed time is the sum of the planned delays, not a clock reading. With a duration of 100
    // ms and frames of 16, six frames reach 96 and the last delay is cut to 4.
    m_glide->elapsed += delay;
    m_frame = m_container.timers().start(delay, [this] { _step(); });
}

void BillLines::_step() {
    if (!m_glide)
        return;
    // A list hidden during the glide drops it, follow-up included, instead of scrolling unseen.
    if (!isVisible()) {
        m_glide.reset();
        return;
    }
    settleLayout();
    QScrollBar* bar = _scroll();
    // A zero duration counts as finished at once, which also avoids dividing by zero.
    const double progress =
        m_glide->duration.count() > 0
            ? std::min(1.0, double(m_glide->elapsed.count()) / double(m_glide->duration.count()))
            : 1.0;
    const int target = std::clamp(m_glide->aim(), bar->minimum(), bar->maximum());
    const double eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(progress);
    // The start stays fixed while the target may move, so the path bends towards the new place
    // without a jump. From 100 to 500 at a quarter of the time, the curve gives 0.0625 and the bar
    // stands at 125.
    bar->setValue(m_glide->from + int(std::lround(double(target - m_glide->from) * eased)));
    if (progress < 1.0) {
        _nextFrame();
        return;
    }
    // Moved out before the glide is cleared because the follow-up may be _exact, which can start a
    // new glide; clearing afterwards would wipe that one out.
    std::function<void()> then = std::move(m_glide->then);
    m_glide.reset();
    if (then)
        then();
}

// Watching the session makes the currency follow a change of session, and BillLines then rewrites
// its totals. Without a session it is an empty string.
const Provider<QString> billCurrencyProvider = Provider<QString>([](Ref& ref) {
                                                   const auto& session = ref.watch(sessionProvider);
                                                   return session ? session->currency : QString();
                                               }).named("billCurrencyProvider");
