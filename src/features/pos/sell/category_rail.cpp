/*
 * Shows a vertical list of categories under a fixed quick entry and keeps it in step with three
 * providers. Menu and usage changes are ranked together and handed to the list model; a click only
 * writes the selected category to its provider, and the watcher on that provider brings the choice
 * back into the model. The delegate paints the rows from the model's roles and asks the shared
 * animation how far the selection bar has grown. Row 0 is the quick entry throughout, so category
 * i sits at row i + 1.
 */
#include "features/pos/sell/category_rail.h"

#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/category_usage.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr int kLabelLines = 3;
constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kIconSize = 20;
constexpr int kBarWidth = 4;
constexpr int kBarGrowMs = 200;

QFont labelFont(bool emphasised) {
    QFont font = AppFonts::text(Metrics::TextSize::body, emphasised ? QFont::DemiBold : QFont::Medium);
    return font;
}

// Up to three lines; the last one shows an ellipsis when more remains.
struct LabelLines {
    QStringList lines;
    qreal lineHeight = 0;
};

// Lays the name out line by line at the given width. A name needing five lines yields its first
// two as laid out and a third made of all the remaining text, elided.
LabelLines wrapLabel(const QString& name, const QFont& font, qreal width) {
    // Far more than three lines of the rail hold, so the cut never shows without its ellipsis.
    const QString text = TextCut::head(name, TextCut::kMeasuredChars * kLabelLines);
    LabelLines out;
    const QFontMetricsF metrics(font);
    out.lineHeight = metrics.lineSpacing();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A tile narrower than its padding gives a width of zero or less; the layout gets at least
        // 1.
        line.setLineWidth(std::max<qreal>(1, width));
        if (out.lines.size() == kLabelLines - 1) {
            // Takes everything from this line's start, not just what fits, so that elidedText can
            // tell whether something is left over. simplified() turns line breaks in the remainder
            // into spaces.
            const QString rest = text.mid(line.textStart()).simplified();
            out.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line comes back, so the callers' height sums never multiply by zero.
    if (out.lines.isEmpty())
        out.lines.append(QString());
    return out;
}

} // namespace

// The quick entry, then the ranked categories.
class RailModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // The quick entry is there even without categories, so the count at the top level is at
        // least 1.
        return parent.isValid() ? 0 : int(m_categories.size()) + 1;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // A row equal to the number of categories is still valid, because the quick entry shifts
        // them by one: with 5 categories the last row is 5.
        if (!index.isValid() || index.row() > m_categories.size())
            return {};
        const int row = index.row();
        switch (role) {
        case Qt::DisplayRole:
            return row == 0 ? QStringLiteral("Quick order") : m_categories[row - 1].name;
        case Qt::UserRole:
            return row == 0 ? QString() : m_categories[row - 1].id;
        case Qt::CheckStateRole:
            return isSelected(row) ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
        }
    }

    // No selected id means the quick entry is the selected one. An id that is not among the
    // categories selects no row at all.
    bool isSelected(int row) const {
        if (row == 0)
            return !m_selected.has_value();
        return m_selected && row - 1 < m_categories.size() && m_categories[row - 1].id == *m_selected;
    }

    // Gives -1 when the selected id is not in the present list, for instance before the categories
    // have arrived.
    int selectedRow() const {
        for (int row = 0; row < rowCount(); ++row)
            if (isSelected(row))
                return row;
        return -1;
    }

    void setCategories(QList<MenuCategory> categories) {
        // Compares id, name and order, the parts the rows are made of. An update that changes none
        // of them causes no model reset, and so no new layout of the view. The selected id is held
        // apart from the list and outlives a reset.
        const bool same = std::equal(
            categories.cbegin(), categories.cend(), m_categories.cbegin(), m_categories.cend(),
            [](const MenuCategory& a, const MenuCategory& b) { return a.id == b.id && a.name == b.name; });
        if (same)
            return;
        beginResetModel();
        m_categories = std::move(categories);
        endResetModel();
    }

    void setSelected(std::optional<QString> selected) {
        if (selected == m_selected)
            return;
        m_selected = std::move(selected);
        // Reports every row, since both the old and the new selection must be repainted, and names
        // the one role that changed.
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    }

    const std::optional<QString>& selected() const { return m_selected; }

private:
    QList<MenuCategory> m_categories;
    std::optional<QString> m_selected;
};

namespace {

// A rail entry: the label over up to three lines; the selected one on surfaceAlt with a primary bar
// at its left edge that grows in.
class RailTileDelegate : public QStyledItemDelegate {
public:
    RailTileDelegate(std::function<double()> barProgress, QObject* parent)
        : QStyledItemDelegate(parent), m_barProgress(std::move(barProgress)) {}

    // Height is the wrapped text plus 12 px above and below, with 48 as the floor. Two lines of 20
    // px give 40 + 24 = 64; a single one gives 44 and is raised to 48. The quick entry also counts
    // its icon and one pixel for the divider.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool quick = index.row() == 0;
        // 120 stands in when the option carries no width yet.
        const int width = option.rect.width() > 0 ? option.rect.width() : 120;
        // Measured in the heavier font whether or not the row is selected, so that selecting it
        // does not change its height.
        const LabelLines& lines = wrapped(index.data().toString(), labelFont(true), textWidth(width, quick));
        const int text = int(std::ceil(lines.lineHeight * lines.lines.size()));
        const int height = std::max(text, quick ? kIconSize : 0) + 2 * kPadY + (quick ? 1 : 0);
        return QSize(width, std::max(height, 48));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppColorsTheme& c = AppColorsContext::colors(option.widget);
        const bool quick = index.row() == 0;
        const bool selected = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QRectF box = QRectF(option.rect);
        if (quick)
            box.setBottom(box.bottom() - 1); // the divider below
        if (selected) {
            painter->fillRect(box, c.surfaceAlt);
            const double grown = m_barProgress ? m_barProgress() : 1.0;
            // The bar reaches 4 px further than the padded area at both ends and grows outwards
            // from the middle. A 48 px box gives 48 - 24 + 8 = 32 px when full and 16 px at half
            // progress.
            const qreal barHeight = (box.height() - 2 * kPadY + 8) * grown;
            painter->setPen(Qt::NoPen);
            painter->setBrush(c.primary);
            painter->drawRoundedRect(
                QRectF(box.left(), box.center().y() - barHeight / 2, kBarWidth, barHeight), 2, 2);
        } else if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(box, c.hover);
        }
        qreal x = box.left() + kPadX;
        if (quick) {
            painter->setFont(AppFonts::icons(kIconSize));
            painter->setPen(c.primary);
            painter->drawText(QRectF(x, box.top(), kIconSize, box.height()), Qt::AlignCenter,
                              QStringLiteral("flash_on"));
            x += kIconSize + 8;
        }
        const bool emphasised = selected || quick;
        const QFont font = labelFont(emphasised);
        // The width left here equals textWidth() for the same row: the quick entry's icon and gap
        // are already in x. The two must stay equal, or the painted lines may no longer match the
        // height from sizeHint().
        const LabelLines& lines = wrapped(index.data().toString(), font, box.right() - kPadX - x);
        const QFontMetricsF metrics(font);
        painter->setFont(font);
        painter->setPen(emphasised ? c.textPrimary : c.textSecondary);
        // Centres the block of lines in the box; drawText at a point takes the baseline, hence the
        // ascent added below.
        qreal y = box.center().y() - lines.lineHeight * lines.lines.size() / 2;
        for (const QString& line : lines.lines) {
            painter->drawText(QPointF(x, y + metrics.ascent()), line);
            y += lines.lineHeight;
        }
        if (quick) {
            painter->setPen(QPen(c.divider, 1));
            // QRect::bottom() is the last pixel row inside the tile, so adding 0.5 puts the
            // one-pixel pen on the middle of that row, the one taken off the box above.
            painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5),
                              QPointF(option.rect.right() + 1, option.rect.bottom() + 0.5));
        }
        painter->restore();
    }

private:
    static qreal textWidth(int width, bool quick) { return width - 2 * kPadX - (quick ? kIconSize + 8 : 0); }

    // Wrapping shapes the text. The view asks every row's size at each layout of the rail, over all
    // categories, and a paint wraps the rows shown again: each label is wrapped once per font and width.
    const LabelLines& wrapped(const QString& name, const QFont& font, qreal width) const {
        // The separators keep the parts apart: without them, width 9 with the name "0 Cola" and
        // width 90 with " Cola" would share a key.
        const QString key = font.key() + QChar(0x1f) + QString::number(width) + QChar(0x1f) + name;
        auto found = m_wrapped.constFind(key);
        if (found != m_wrapped.constEnd())
            return *found;
        // The cache is emptied whole once full. Clearing or inserting can invalidate references
        // returned earlier, so a caller must be done with one result before it asks for the next.
        if (m_wrapped.size() >= kKeptLabels)
            m_wrapped.clear();
        return *m_wrapped.insert(key, wrapLabel(name, font, width));
    }

    static constexpr qsizetype kKeptLabels = 4096;
    std::function<double()> m_barProgress;
    mutable QHash<QString, LabelLines> m_wrapped;
};

class RailView : public QListView {
public:
    explicit RailView(QWidget* parent) : QListView(parent) {
        setObjectName(QStringLiteral("categoryRailView"));
        // Selection belongs to the model's check state, so the view's own selection and keyboard
        // focus are turned off; otherwise two notions of the chosen row would exist.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the scroll hints stand in for the bar
        setResizeMode(QListView::Adjust);
        // Mouse tracking and the hover attribute make the view follow the pointer without a
        // pressed button, which the delegate's hover fill relies on.
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class opens its own on the same
            // viewport; two active painters on one widget are not allowed.
            QPainter painter(viewport());
            painter.fillRect(viewport()->rect(), AppColorsContext::colors(this).surface);
        }
        QListView::paintEvent(event);
    }
};

} // namespace

CategoryRail::CategoryRail(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_model(new RailModel(this)) {
    setObjectName(QStringLiteral("CategoryRail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* grow = new QVariantAnimation(this);
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    grow->setDuration(kBarGrowMs);
    grow->setEasingCurve(QEasingCurve::OutCubic);

    m_view = new RailView(nullptr);
    m_view->setItemDelegate(new RailTileDelegate(
        [grow] {
            // Outside a running animation the bar counts as fully grown, so a selection made while
            // the rail is hidden shows a complete bar.
            return grow->state() == QAbstractAnimation::Running ? grow->currentValue().toDouble() : 1.0;
        },
        this));
    m_view->setModel(m_model);
    layout->addWidget(new ScrollHints(m_view, kScrollStep, this));
    connect(grow, &QVariantAnimation::valueChanged, m_view->viewport(), [this] {
        const int row = m_model->selectedRow();
        // Repaints the selected row alone on each animation step, and nothing when no row is
        // selected.
        if (row >= 0)
            m_view->viewport()->update(m_view->visualRect(m_model->index(row)));
    });
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });

    // Reads both providers afresh on each call, so it does not matter which of them changes first.
    // Without a menu the category list is empty; without usage counts the ranking gets an empty
    // set of counts.
    auto rerank = [this] {
        const Menu* menu = m_container.read(menuProvider).valueOrNull();
        const CategoryUses* uses = m_container.read(categoryUsageProvider).valueOrNull();
        m_model->setCategories(
            rankCategories(menu ? menu->categories : QList<MenuCategory>(), uses ? *uses : CategoryUses()));
    };
    watch(m_container, this, menuProvider, [rerank](const AsyncValue<Menu>&) { rerank(); });
    watch(m_container, this, categoryUsageProvider, [rerank](const AsyncValue<CategoryUses>&) { rerank(); });
    watch(m_container, this, selectedCategoryProvider, [this, grow](const std::optional<QString>& selected) {
        // True when the quick entry was selected and stays so, in which case there is nothing to
        // animate. Must be worked out before setSelected() overwrites the old value.
        const bool first = !m_model->selected().has_value() && !selected.has_value();
        m_model->setSelected(selected);
        if (!first && isVisible())
            grow->start();
    });
}

QAbstractItemModel* CategoryRail::model() const {
    return m_model;
}

void CategoryRail::choose(int row) {
    // Clicking the entry already selected does nothing, so the provider is not written again.
    if (row < 0 || row >= m_model->rowCount() || m_model->isSelected(row))
        return;
    const QString id = m_model->data(m_model->index(row), Qt::UserRole).toString();
    // The quick entry is stored as no value, not as its empty id, because isSelected() tells row 0
    // by the absence of a value.
    m_container.set(selectedCategoryProvider, row == 0 ? std::nullopt : std::optional<QString>(id));
}
