#include "features/pos/bill/bill_lines.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/stepper.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/bill/bill_dialogs.h"
#include "features/pos/bill/bill_text.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QFont italic(int px) {
    QFont font = AppFonts::text(px);
    font.setItalic(true);
    return font;
}

} // namespace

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

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_name = new PlainLabel(QStringLiteral("lineName"), QString(),
                            AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                            &AppColorsTheme::textPrimary, this);
    m_name->setWordWrap(true);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_name, 1);
    m_total = new PlainLabel(QStringLiteral("lineTotal"), QString(),
                             AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                             &AppColorsTheme::textPrimary, this);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignTop);
    top->addWidget(m_total, 0, Qt::AlignTop);
    column->addLayout(top);

    m_addOns =
        new PlainLabel(QStringLiteral("lineAddOns"), QString(), AppFonts::text(Metrics::TextSize::caption),
                       &AppColorsTheme::textSecondary, this);
    m_addOns->setWordWrap(true);
    column->addWidget(m_addOns);
    m_note =
        new PlainLabel(QStringLiteral("lineNote"), QString(), italic(12), &AppColorsTheme::textPrimary, this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    const Stepper::Look stepperLook{QSize(44, 44), ButtonVariant::text,
                                    AppFonts::icons(Metrics::TextSize::icon), 42,
                                    AppFonts::text(Metrics::TextSize::label, QFont::Bold)};
    m_stepper = new Stepper(
        stepperLook,
        {QStringLiteral("lineMinus"), QStringLiteral("lineQuantity"), QStringLiteral("linePlus")},
        [this](int wanted) {
            m_container.notifier(cartProvider).bump(m_line.id(), wanted - m_stepper->value());
        },
        this);
    m_stepper->setGlyphAtMinimum(QStringLiteral("delete")); // minus at 1 takes the line off the bill
    m_minus = m_stepper->minusKey();
    m_plus = m_stepper->plusKey();
    controls->addWidget(m_stepper);
    controls->addStretch(1);
    AppChip::Look look;
    look.fontSize = 12.5;
    m_noteChip = new AppChip(
        QStringLiteral("Note"), [this] { openNote(); }, false, look, this);
    m_noteChip->setObjectName(QStringLiteral("lineNoteChip"));
    controls->addWidget(m_noteChip);
    controls->addSpacing(6);
    m_priorityChip = new AppChip(
        QStringLiteral("Priority"), [this] { openPriority(); }, false, look, this);
    m_priorityChip->setObjectName(QStringLiteral("linePriorityChip"));
    controls->addWidget(m_priorityChip);
    column->addLayout(controls);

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
    m_name->setText(line.displayName());
    m_total->setText(formatMoney(line.unitPrice() * line.quantity(), currency));
    QStringList addOns;
    for (const CartModifier& modifier : line.modifiers())
        addOns << modifier.label();
    m_addOns->setText(addOns.join(QStringLiteral(", ")));
    m_addOns->setVisible(!addOns.isEmpty());
    m_note->setText(line.note().value_or(QString()));
    m_note->setVisible(line.note().has_value());
    m_stepper->setValue(line.quantity());
    m_noteChip->setSelected(line.note().has_value());
    m_priorityChip->setLabel(line.priority() > 0 ? QStringLiteral("P-") + QString::number(line.priority())
                                                 : QStringLiteral("Priority"));
    m_priorityChip->setSelected(line.priority() > 0);
}

void LineRow::setLocked(bool locked) {
    if (m_locked == locked)
        return;
    m_locked = locked;
    for (QWidget* control : {static_cast<QWidget*>(m_minus), static_cast<QWidget*>(m_plus),
                             static_cast<QWidget*>(m_noteChip), static_cast<QWidget*>(m_priorityChip)})
        control->setEnabled(!locked);
}

void LineRow::setFirst(bool first) {
    if (m_first == first)
        return;
    m_first = first;
    update();
}

void LineRow::take(const BillPunch& punch) {
    if (punch.token == m_token)
        return; // a rebuild with the same token does not restart the glow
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
    if (!m_first) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.divider);
        painter.drawRect(QRect(16, 0, width() - 16, 1));
    }
    if (isGlowing()) {
        QColor fill = colors.primary;
        fill.setAlphaF(float(0.15 * m_glow));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(8, 3, -8, -4), Metrics::Radius::control,
                                Metrics::Radius::control);
    }
}

void LineRow::openNote() {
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
    m_column->addStretch(1);
    m_area->setWidget(m_content);
    m_hints = new ScrollHints(m_area, ScrollHints::kDefaultStep, this);
    m_stack->addWidget(m_hints);

    m_currency = m_container.read(billCurrencyProvider);
    listenTo(m_container, this, billCurrencyProvider, [this](const QString*, const QString& currency) {
        m_currency = currency;
        for (LineRow* row : std::as_const(m_keys))
            row->setLine(row->line(), currency);
    });
    listenTo(
        m_container, this, cartProvider,
        [this](const Cart* previous, const Cart& next) {
            showLines(next);
            if (const std::optional<int> id = changedLine(previous, next))
                _punched(*id, next.lines);
        },
        true);
}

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
    ++m_token;
    m_punch = BillPunch{id, m_token};
    emit punchChanged(m_punch);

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
    const int target = std::clamp(aim(), _scroll()->minimum(), _scroll()->maximum());
    if (target != offset)
        scrollTo(std::move(aim), kScrollFor, {});
}

// Lays the list out now. A posted layout request climbs one level per turn of the event loop (a row,
// then the column, then the scroll area), so answering the ones queued once would measure the rows
// against a column or a scroll range that is about to change.
void BillLines::settleLayout() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_column->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &request);
}

LineRow* BillLines::laidOutRow(int id) {
    settleLayout();
    LineRow* row = m_keys.value(id);
    return row && !row->geometry().isEmpty() ? row : nullptr;
}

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
    m_glide->elapsed += delay;
    m_frame = m_container.timers().start(delay, [this] { _step(); });
}

void BillLines::_step() {
    if (!m_glide)
        return;
    if (!isVisible()) {
        m_glide.reset();
        return;
    }
    settleLayout();
    QScrollBar* bar = _scroll();
    const double progress =
        m_glide->duration.count() > 0
            ? std::min(1.0, double(m_glide->elapsed.count()) / double(m_glide->duration.count()))
            : 1.0;
    const int target = std::clamp(m_glide->aim(), bar->minimum(), bar->maximum());
    const double eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(progress);
    bar->setValue(m_glide->from + int(std::lround(double(target - m_glide->from) * eased)));
    if (progress < 1.0) {
        _nextFrame();
        return;
    }
    std::function<void()> then = std::move(m_glide->then);
    m_glide.reset();
    if (then)
        then();
}

const Provider<QString> billCurrencyProvider = Provider<QString>([](Ref& ref) {
                                                   const auto& session = ref.watch(sessionProvider);
                                                   return session ? session->currency : QString();
                                               }).named("billCurrencyProvider");
