#pragma once

// The bill panel's list of lines. Whenever a line is added or its quantity changes, that line glows
// for a moment and is scrolled into view, so the cashier sees what the last tap did.

#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "features/pos/order/model/cart.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BillLines;
class ProviderContainer;
class QLabel;
class QScrollArea;
class QScrollBar;
class QStackedLayout;
class QVariantAnimation;
class QVBoxLayout;
class ScrollHints;

// The session's currency, "" while signed out; changes only when the text does.
extern const Provider<QString> billCurrencyProvider;

// The line that glows now and the token of that highlight.
struct BillPunch {
    int id = 0;
    int token = 0;
    friend bool operator==(const BillPunch&, const BillPunch&) = default;
};

// The first line of the new bill, in bill order, that is new or whose quantity changed; none for a
// first bill and for changes of notes, priorities, the order note and removals.
std::optional<int> changedLine(const Cart* previous, const Cart& next);

// One bill line: name and total, add-ons, note, then minus, the quantity and plus, and the note and
// priority chips. The row paints all of it itself: a widget apiece under the theme's style sheet would
// cost every line about a hundred kilobytes of style data.
class LineRow : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kGlow{1600};

    enum class Part { name, total, addOns, note, minus, quantity, plus, noteChip, priorityChip };

    LineRow(ProviderContainer& container, BillLines* list, const CartLine& line, const QString& currency);

    int lineId() const { return m_line.id(); }
    const CartLine& line() const { return m_line; }
    void setLine(const CartLine& line, const QString& currency);
    void setFirst(bool first); // the first row has no divider above it
    // While a kitchen send carries this line, its stepper, note and priority stay still.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

    int token() const { return m_token; }
    double glow() const { return m_glow; }
    bool isGlowing() const { return m_glow > 0.004; }

    // What a part shows (a key shows its Material Icons glyph), whether it is there, whether a key or
    // chip takes taps now, whether a chip is selected, and where the part sits in the row.
    QString text(Part part) const;
    bool isShown(Part part) const;
    bool takesTaps(Part part) const;
    bool isSelected(Part part) const;
    QRect partRect(Part part) const;
    // A key or chip pressed otherwise than by a tap (a screen reader); nothing while it takes no taps.
    void press(Part part);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Places {
        int width = -1;
        int height = 0;
        // A part's area takes its taps; the chips are drawn smaller, at their faces.
        QRect name, total, addOns, note, minus, quantity, plus, noteChip, priorityChip;
        QRect noteFace, priorityFace;
        const QRect& of(Part part) const;
        const QRect& faceOf(Part chip) const { return chip == Part::noteChip ? noteFace : priorityFace; }
    };

    const Places& places() const; // for the row's width now
    Places placesFor(int width) const;
    std::optional<Part> controlAt(const QPoint& point) const;
    void pointAt(std::optional<Part> part);
    void tap(Part part);
    void take(const BillPunch& punch);
    void openNote();
    void openPriority();

    ProviderContainer& m_container;
    CartLine m_line;
    QString m_currency;
    QString m_total;
    QString m_addOns;
    bool m_first = false;
    bool m_shown = false;
    bool m_locked = false;
    int m_token = 0;
    double m_glow = 0;
    QVariantAnimation* m_glowAnimation = nullptr;
    std::optional<Part> m_hovered;
    std::optional<Part> m_pressed;
    mutable Places m_places;
    // The layout asks every row's height at other widths (its minimum) on every pass: kept until the
    // line changes, so a tap on one line does not shape the text of all the others again.
    mutable Places m_measured;
    mutable int m_minimumWidth = -1;
};

class BillLines : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPunchFor{1800};
    static constexpr int kEdgeRoom = 64;
    // The scroll that brings a line into view steps once a frame on the container's timers.
    static constexpr std::chrono::milliseconds kFrame{16};
    static constexpr std::chrono::milliseconds kFarScrollFor{320};
    static constexpr std::chrono::milliseconds kScrollFor{300};

    explicit BillLines(ProviderContainer& container, QWidget* parent = nullptr);
    ~BillLines() override;

    const std::optional<BillPunch>& punch() const { return m_punch; }
    LineRow* rowFor(int lineId) const { return m_keys.value(lineId); }
    QScrollArea* scrollArea() const { return m_area; }
    bool isScrolling() const;

signals:
    void punchChanged(const std::optional<BillPunch>& punch);

private:
    // A scroll under way. Its target is asked again at every frame, once the layout has settled, so
    // rows laid out again meanwhile (a wrapped name, the scroll bar coming) do not leave it stale.
    struct Glide {
        int from = 0;
        std::function<int()> aim;
        std::chrono::milliseconds duration{0};
        std::chrono::milliseconds elapsed{0};
        std::function<void()> then;
    };

    void showLines(const Cart& cart);
    void _punched(int id, const QList<CartLine>& lines);
    void _bring(int id, qsizetype position, qsizetype count);
    void _exact(int id);
    void scrollTo(std::function<int()> aim, std::chrono::milliseconds duration, std::function<void()> then);
    void _nextFrame();
    void _step();
    void settleLayout();
    LineRow* laidOutRow(int id); // laid out first; none while it has no place yet
    QScrollBar* _scroll() const;

    ProviderContainer& m_container;
    QString m_currency;
    QStackedLayout* m_stack;
    QLabel* m_empty;
    QScrollArea* m_area;
    ScrollHints* m_hints;
    QWidget* m_content;
    QVBoxLayout* m_column;
    std::optional<BillPunch> m_punch;
    int m_token = 0;
    QHash<int, LineRow*> m_keys;
    std::unique_ptr<PendingTimer> m_punchTimer;
    std::optional<Glide> m_glide;
    std::unique_ptr<PendingTimer> m_frame;
};
