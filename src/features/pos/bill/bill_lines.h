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
class QPushButton;
class QScrollArea;
class QScrollBar;
class QStackedLayout;
class QVariantAnimation;
class QVBoxLayout;
class AppChip;
class Stepper;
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

// One bill line: name and total, add-ons, note, then the stepper and the note and priority chips.
class LineRow : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kGlow{1600};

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void take(const BillPunch& punch);
    void openNote();
    void openPriority();

    ProviderContainer& m_container;
    CartLine m_line;
    QString m_currency;
    bool m_first = false;
    bool m_shown = false;
    bool m_locked = false;
    int m_token = 0;
    double m_glow = 0;
    QVariantAnimation* m_glowAnimation = nullptr;

    QLabel* m_name;
    QLabel* m_total;
    QLabel* m_addOns;
    QLabel* m_note;
    QPushButton* m_minus;
    Stepper* m_stepper;
    QPushButton* m_plus;
    AppChip* m_noteChip;
    AppChip* m_priorityChip;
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
