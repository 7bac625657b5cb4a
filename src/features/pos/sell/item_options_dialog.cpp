/*
 * Lets the cashier pick a variant, add-ons and a quantity for one menu item and puts the result
 * into the cart. ItemOptionsDialogState holds the choices and the rules between them, without any
 * widgets. Taps on tiles, add-on rows and steppers change that state and then call changed(),
 * which writes the whole state back to the widgets. The add-on section is rebuilt only when
 * another set of add-ons is on offer, and the number of options decides how large tiles and rows
 * are. showItemOptions() places the dialog on a route and waits until that route ends.
 */
#include "features/pos/sell/item_options_dialog.h"

#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/stepper.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/provider_container.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr int kPadding = 24;
constexpr int kTileGap = 8;
constexpr int kTileColumnWidth = 220;
constexpr int kMaxTileColumns = 4;

// The font comes later, from the density of the list.
// A section heading of the option list.
class Heading : public PlainLabel {
public:
    Heading(const QString& text, const QString& name, QWidget* parent)
        : PlainLabel(name, text, AppFonts::text(Metrics::TextSize::small, QFont::DemiBold),
                     &AppColorsTheme::textSecondary, parent) {
        setContentsMargins(2, 6, 0, 2);
    }
};

// One round-cornered tappable box that paints its own face. Checked is highlighted; the state of the
// dialog decides it, never the click itself.
class Face : public PaintedButton {
public:
    explicit Face(QWidget* parent) : PaintedButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
    }

    // The one way the check changes: nextCheckState() below is empty, so a click does not toggle
    // the box, and the highlight follows the dialog's state.
    void setHighlighted(bool on) {
        if (isChecked() != on)
            setChecked(on);
    }
    bool highlighted() const { return isChecked(); }

protected:
    void paintFace(QPainter& painter) {
        const AppColorsTheme& c = AppColorsContext::colors(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = c.surfaceAlt;
        if (highlighted()) {
            fill = c.primary;
            fill.setAlphaF(0.12);
        } else if (isHovered()) {
            fill = c.hover;
        }
        painter.setBrush(fill);
        painter.setPen(QPen(highlighted() ? c.primary : c.border, highlighted() ? 1.5 : 1));
        // Drawn 0.75 px inside the edges, half of the thicker 1.5 px pen, so that the highlighted
        // outline is not cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), Metrics::Radius::card,
                                Metrics::Radius::card);
    }

    // The dialog sets the check after it has taken the tap.
    void nextCheckState() override {}
};

// A variant tile: its name over its price, the selected one highlighted with a check mark.
class OptionRow : public Face {
public:
    OptionRow(const MenuVariant& variant, const QString& currency, QWidget* parent)
        : Face(parent), m_name(variant.name), m_price(formatMoney(variant.price, currency)) {
        setObjectName(QStringLiteral("variantTile"));
        setAccessibleName(variant.name);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setDensity(const OptionDensity& density) {
        m_density = density;
        setFixedHeight(density.tileHeight);
        update();
    }

    const QString& priceText() const { return m_price; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFace(painter);
        const AppColorsTheme& c = AppColorsContext::colors(this);
        // The check mark takes 24 px at the right padding; 30 leaves 6 px between it and the text.
        const int checkRoom = highlighted() ? 30 : 0;
        const QRectF text = QRectF(rect()).adjusted(14, 0, -14 - checkRoom, 0);
        const QFont nameFont = Metrics::font({m_density.fontPx, QFont::DemiBold}, this);
        const QFont priceFont = Metrics::font({m_density.fontPx - 3, QFont::Medium}, this);
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF priceMetrics(priceFont);
        const qreal block = nameMetrics.height() + 2 + priceMetrics.height();
        // Centres name, 2 px gap and price as one block. With line heights of 25 and 20 in a 76 px
        // tile the block is 47 and starts at 14.5.
        const qreal top = (height() - block) / 2;
        painter.setFont(nameFont);
        painter.setPen(c.textPrimary);
        painter.drawText(QPointF(text.left(), top + nameMetrics.ascent()),
                         TextCut::elidedLine(m_name, nameMetrics, text.width()));
        painter.setFont(priceFont);
        painter.setPen(c.textSecondary);
        painter.drawText(QPointF(text.left(), top + nameMetrics.height() + 2 + priceMetrics.ascent()),
                         TextCut::elidedLine(m_price, priceMetrics, text.width()));
        if (highlighted()) {
            painter.setFont(AppFonts::icons(Metrics::TextSize::icon));
            painter.setPen(c.primary);
            painter.drawText(QRectF(width() - 14 - 24, 0, 24, height()), Qt::AlignCenter,
                             QStringLiteral("check_circle"));
        }
    }

private:
    QString m_name;
    QString m_price;
    // The values for the smallest lists, so that a tile has a usable font before setDensity() is
    // first called.
    OptionDensity m_density = OptionDensity::forOptions(0);
};

// The option stepper: tonal keys 58 wide, 60 high, around a bold value.
Stepper* optionStepper(const QString& name, std::function<void(int)> onChange, QWidget* parent) {
    const Stepper::Look look{QSize(58, 60), ButtonVariant::tonal, AppFonts::icons(Metrics::IconSize::large),
                             52, Metrics::font({20, QFont::ExtraBold}, parent)};
    auto* stepper = new Stepper(
        look, {QStringLiteral("stepMinus"), QStringLiteral("stepValue"), QStringLiteral("stepPlus")},
        std::move(onChange), parent);
    stepper->setObjectName(name);
    return stepper;
}

// An add-on: its name and "+" price, and at the right a plus sign, or the stepper once chosen.
class ModRow : public Face {
public:
    ModRow(const MenuModifier& modifier, const QString& currency, std::function<void()> onTap,
           std::function<void(int)> onStep, QWidget* parent)
        : Face(parent), m_modifier(modifier), m_currency(currency) {
        setObjectName(QStringLiteral("addOnRow"));
        setAccessibleName(modifier.name);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 6, 8, 6);
        row->setSpacing(8);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        // Both take their font from the density the list is laid out in.
        m_name = new PlainLabel(&AppColorsTheme::textPrimary, this);
        m_name->setObjectName(QStringLiteral("addOnName"));
        m_name->setText(modifier.name);
        // The labels and the plus mark let the mouse through, so a tap on them counts as a tap on
        // the row. The stepper does not, as its keys need their own clicks.
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_price = new PlainLabel(&AppColorsTheme::textSecondary, this);
        m_price->setObjectName(QStringLiteral("addOnPrice"));
        m_price->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A free add-on shows no price line.
        m_price->setVisible(modifier.price != 0);
        text->addStretch();
        text->addWidget(m_name);
        text->addWidget(m_price);
        text->addStretch();
        row->addLayout(text, 1);
        m_plusMark = new PlainLabel(QStringLiteral("addOnPlusMark"), QStringLiteral("add"),
                                    AppFonts::icons(Metrics::IconSize::large), this);
        m_plusMark->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_plusMark);
        m_stepper = optionStepper(QStringLiteral("addOnStepper"), std::move(onStep), this);
        row->addWidget(m_stepper);
        // Tapping anywhere on the row's face runs onTap, which toggles the add-on: a chosen one is
        // taken off, whatever its quantity.
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
        // Brings highlight, plus mark, stepper and price text into the unchosen state from the
        // start.
        setQuantity(0);
    }

    const QString& id() const { return m_modifier.id; }

    void setDensity(const OptionDensity& density) {
        m_name->setFont(Metrics::font({density.fontPx, QFont::DemiBold}, this));
        // The price is 3 px smaller than the name, as on the variant tiles.
        m_price->setFont(Metrics::font({density.fontPx - 3, QFont::Medium}, this));
        setMinimumHeight(density.tileHeight - 16);
        // 72 is the stepper's 60 px plus the row's 6 px margins above and below, so a row can grow
        // to hold it. The minimum comes from the density: a tile height of 76 gives 60, one of 62
        // gives 46.
        setMaximumHeight(std::max(density.tileHeight - 16, 72));
    }

    // Switches between the two looks of the row. Zero or less shows the plus mark; from 1 on the
    // stepper takes its place, and it is never handed a value below 1 here. From 2 on the price
    // reads "each", since it remains the price of one.
    void setQuantity(int quantity) {
        setHighlighted(quantity > 0);
        m_plusMark->setVisible(quantity <= 0);
        m_stepper->setVisible(quantity > 0);
        if (quantity > 0)
            m_stepper->setValue(quantity);
        QString price = QStringLiteral("+") + formatMoney(m_modifier.price, m_currency);
        if (quantity >= 2)
            price += QStringLiteral(" each");
        m_price->setText(price);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFace(painter);
    }

private:
    MenuModifier m_modifier;
    QString m_currency;
    QLabel* m_name;
    QLabel* m_price;
    QLabel* m_plusMark;
    Stepper* m_stepper;
};

// A one-pixel line in the divider colour.
// The variant tiles in columns of at least 220 px, at most 4.
QWidget* tileGrid(const QList<OptionRow*>& tiles, int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kTileGap);
    grid->setVerticalSpacing(kTileGap);
    // Whole columns that fit, held between 1 and 4: 500 px gives 2, 200 px gives 0 and is raised
    // to 1, 1100 px gives 5 and is cut to 4.
    const int columns = std::clamp(width / kTileColumnWidth, 1, kMaxTileColumns);
    for (int i = 0; i < tiles.size(); ++i)
        grid->addWidget(tiles[i], i / columns, i % columns);
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    return box;
}

} // namespace

// ------------------------------------------------------------------------------ ItemOptionsDialogState

ItemOptionsDialogState::ItemOptionsDialogState(MenuItem item, const QString& query)
    : m_item(std::move(item)), m_query(query.trimmed()) {
    // Starts with a variant already chosen: the first one the search names, otherwise the first of
    // the item. It stays empty only for an item without variants.
    const QList<MenuVariant> matched = _matchedVariants();
    if (!matched.isEmpty())
        m_variant = matched.first();
    else if (!m_item.variants().isEmpty())
        m_variant = m_item.variants().first();
}

bool ItemOptionsDialogState::_hit(const QString& name) const {
    // Needed because every string contains the empty one: without a query all names would count as
    // found.
    if (m_query.isEmpty())
        return false;
    // Ignores case and matches anywhere in the name, so "lar" finds "Large".
    return name.toLower().contains(m_query.toLower());
}

QList<MenuVariant> ItemOptionsDialogState::_matchedVariants() const {
    QList<MenuVariant> list;
    for (const MenuVariant& v : m_item.variants())
        if (_hit(v.name))
            list.append(v);
    return list;
}

// The complement of _matchedVariants() by the same test, so that each variant lands in exactly one
// of the two lists, both in menu order.
QList<MenuVariant> ItemOptionsDialogState::_otherVariants() const {
    QList<MenuVariant> list;
    for (const MenuVariant& v : m_item.variants())
        if (!_hit(v.name))
            list.append(v);
    return list;
}

// A variant with add-ons of its own replaces the item's list; the two are not merged. A variant
// without any falls back to the item's.
QList<MenuModifier> ItemOptionsDialogState::_available() const {
    if (m_variant && !m_variant->modifiers.isEmpty())
        return m_variant->modifiers;
    return m_item.modifiers();
}

QList<CartModifier> ItemOptionsDialogState::_chosen() const {
    QList<CartModifier> chosen;
    // Walks the add-ons on offer rather than the stored quantities, so the result follows menu
    // order, not the order of taps, and leaves out what is not offered.
    for (const MenuModifier& m : _available()) {
        const int quantity = m_addOns.value(m.id, 0);
        if (quantity > 0)
            chosen.append(CartModifier{m, quantity});
    }
    return chosen;
}

double ItemOptionsDialogState::_unit() const {
    // The cart's own arithmetic, so that the figure shown is the line's price.
    const CartLine line(0, m_item, m_variant, _chosen(), 1);
    return line.unitPrice();
}

// Counts the add-ons offered for the current variant, so choosing another one can change the
// density of the whole list.
int ItemOptionsDialogState::optionCount() const {
    return int(m_item.variants().size() + _available().size());
}

// Chooses a variant and drops the add-ons it does not offer; an unknown id changes nothing. With a
// twice and b once chosen, a variant offering a and c keeps a at 2 and loses b.
void ItemOptionsDialogState::selectVariant(const QString& variantId) {
    for (const MenuVariant& v : m_item.variants()) {
        if (v.id != variantId)
            continue;
        // Must come before the loop, because _available() depends on the variant chosen.
        m_variant = v;
        QHash<QString, int> kept;
        for (const MenuModifier& m : _available())
            if (m_addOns.contains(m.id))
                kept.insert(m.id, m_addOns.value(m.id));
        m_addOns = std::move(kept);
        return;
    }
}

// Switching off forgets the quantity: an add-on at 3 goes away, and the next tap starts again at
// 1.
void ItemOptionsDialogState::toggleAddOn(const QString& addOnId) {
    if (m_addOns.value(addOnId, 0) > 0)
        m_addOns.remove(addOnId);
    else
        m_addOns.insert(addOnId, 1);
}

// Zero or less removes the entry, so the map holds positive quantities only. Stepping down from 1
// therefore takes the add-on off.
void ItemOptionsDialogState::setAddOnQuantity(const QString& addOnId, int quantity) {
    if (quantity > 0)
        m_addOns.insert(addOnId, quantity);
    else
        m_addOns.remove(addOnId);
}

void ItemOptionsDialogState::setQty(int qty) {
    // The item quantity cannot fall below 1; no upper limit is set here.
    m_qty = std::max(1, qty);
}

// Font size and tile height by number of options: fewer options give larger tiles. Three variants
// with five add-ons make 8, which falls in the group up to 10 and gives 16 px and 64 px.
OptionDensity OptionDensity::forOptions(int options) {
    if (options <= 3)
        return {18.5, 76};
    if (options <= 6)
        return {17, 68};
    if (options <= 10)
        return {16, 64};
    return {15.5, 62};
}

// ----------------------------------------------------------------------------------- ItemOptionsDialog

struct ItemOptionsDialog::Parts {
    QScrollArea* scroll = nullptr;
    QVBoxLayout* list = nullptr;
    QList<OptionRow*> tiles;
    // Runs parallel to tiles: the id at index i belongs to the tile at index i. changed() relies
    // on this to find the selected tile.
    QList<QString> tileIds;
    QWidget* addOnSection = nullptr;
    QList<ModRow*> rows;
    QList<QString> availableIds; // what the add-on section was built for
    // Tells "never built" from "built for no add-ons". An empty id list equals the initial
    // availableIds, so without this flag the first run would return before hiding the section.
    bool addOnsBuilt = false;
    Stepper* qty = nullptr;
    AnimatedMoney* price = nullptr;
    int contentWidth = 0;
};

ItemOptionsDialog::ItemOptionsDialog(ProviderContainer& container, MenuItem item, const QString& query,
                                     QSize size, QWidget* parent)
    : QWidget(parent), m_container(container), m_state(std::move(item), query), m_size(size),
      m_parts(new Parts) {
    setObjectName(QStringLiteral("itemOptionsDialog"));
    setFixedSize(size);
    const std::optional<PosSession>& session = m_container.read(sessionProvider);
    // Read once while the dialog is built; the tiles, rows and total all format with this copy.
    // Empty when nobody is signed in.
    m_currency = session ? session->currency : QString();
    const MenuItem& menuItem = m_state.item();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = PlainLabel::wrapped(QStringLiteral("itemOptionsTitle"), menuItem.name(),
                                      AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                      &AppColorsTheme::textPrimary, this);
    auto* titleRow = new QVBoxLayout;
    titleRow->setContentsMargins(kPadding, 20, kPadding, 12);
    titleRow->addWidget(title);
    column->addLayout(titleRow);

    m_parts->scroll = new QScrollArea(this);
    m_parts->scroll->setObjectName(QStringLiteral("itemOptionsList"));
    m_parts->scroll->setFrameShape(QFrame::NoFrame);
    m_parts->scroll->setWidgetResizable(true);
    m_parts->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list stands on the card's own surface.
    m_parts->scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_parts->scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("itemOptionsContent"));
    content->setStyleSheet(QStringLiteral("#itemOptionsContent { background: transparent; }"));
    m_parts->list = new QVBoxLayout(content);
    m_parts->list->setContentsMargins(kPadding, 0, kPadding, 16);
    m_parts->list->setSpacing(kTileGap);
    m_parts->scroll->setWidget(content);
    column->addWidget(m_parts->scroll, 1);
    // The dialog's width is fixed while it is open; leave room for a scroll bar.
    m_parts->contentWidth =
        size.width() - 2 * kPadding - m_parts->scroll->verticalScrollBar()->sizeHint().width();

    // 1. The variants: those the search names first, then the others.
    if (!menuItem.variants().isEmpty()) {
        const QList<MenuVariant> matched = m_state._matchedVariants();
        const QList<MenuVariant> others = m_state._otherVariants();
        // The heading names the count and the query, as in 2 found for "lar"; without a match
        // every variant stands under "Choose one".
        const QString heading = matched.isEmpty()
                                    ? QStringLiteral("Choose one")
                                    : QString::number(matched.size()) + QStringLiteral(" found for \"") +
                                          m_state.query() + QLatin1Char('"');
        m_parts->list->addWidget(new Heading(heading, QStringLiteral("variantsHeading"), content));
        // Creates the tiles for one group and also records each with its id in m_parts. The groups
        // are built matched first, and the record spans both of them.
        auto tilesFor = [&](const QList<MenuVariant>& variants) {
            QList<OptionRow*> tiles;
            for (const MenuVariant& v : variants) {
                auto* tile = new OptionRow(v, m_currency, content);
                // The id is copied into the handler, because v refers into a list that is gone by
                // the time of a click.
                connect(tile, &QAbstractButton::clicked, this, [this, id = v.id] {
                    m_state.selectVariant(id);
                    changed();
                });
                tiles.append(tile);
                m_parts->tiles.append(tile);
                m_parts->tileIds.append(v.id);
            }
            return tiles;
        };
        if (matched.isEmpty()) {
            m_parts->list->addWidget(tileGrid(tilesFor(others), m_parts->contentWidth, content));
        } else {
            m_parts->list->addWidget(tileGrid(tilesFor(matched), m_parts->contentWidth, content));
            if (!others.isEmpty()) {
                m_parts->list->addWidget(new Heading(QStringLiteral("Other options"),
                                                     QStringLiteral("otherOptionsHeading"), content));
                m_parts->list->addWidget(tileGrid(tilesFor(others), m_parts->contentWidth, content));
            }
        }
    }
    // 2. The add-ons, rebuilt whenever the choice of variant changes what is offered.
    m_parts->addOnSection = new QWidget(content);
    m_parts->addOnSection->setObjectName(QStringLiteral("addOnSection"));
    new QVBoxLayout(m_parts->addOnSection);
    m_parts->addOnSection->layout()->setContentsMargins(0, 0, 0, 0);
    m_parts->addOnSection->layout()->setSpacing(kTileGap);
    // Added even when there are no add-ons, so that the section has its place below the variants
    // if another choice brings some; buildAddOns() hides it while empty.
    m_parts->list->addWidget(m_parts->addOnSection);
    m_parts->list->addStretch(1);

    // The bottom bar below a divider: quantity, price, "Add to bill".
    auto* divider = new Divider(Qt::Horizontal, this);
    divider->setObjectName(QStringLiteral("itemOptionsDivider"));
    column->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kPadding, 14, kPadding, 18);
    bar->setSpacing(16);
    m_parts->qty = optionStepper(
        QStringLiteral("qtyStepper"),
        [this](int qty) {
            // setQty() may correct the value, and changed() then puts the corrected one back into
            // the stepper.
            m_state.setQty(qty);
            changed();
        },
        this);
    bar->addWidget(m_parts->qty);
    bar->addStretch(1);
    m_parts->price = new AnimatedMoney(m_state.total(), m_currency, 400ms, this);
    m_parts->price->setObjectName(QStringLiteral("optionsPrice"));
    m_parts->price->setFont(AppFonts::text(Metrics::TextSize::headline, QFont::ExtraBold));
    bar->addWidget(m_parts->price);
    // A fixed height outranks the style sheet's own minimum.
    auto* add = new QPushButton(QStringLiteral("Add to bill"), this);
    add->setObjectName(QStringLiteral("addToBillButton"));
    add->setCursor(Qt::PointingHandCursor);
    add->setAutoDefault(false);
    add->setFixedHeight(60);
    add->setMinimumWidth(200);
    setButtonVariant(add, ButtonVariant::filled);
    connect(add, &QPushButton::clicked, this, [this] { addToBill(); });
    bar->addWidget(add);
    column->addLayout(bar);

    // The first fill from the state: it builds the add-ons, sets sizes and highlights and writes
    // quantity and price. It has to come last, as it uses the stepper and the price label created
    // above.
    changed();
}

ItemOptionsDialog::~ItemOptionsDialog() {
    // Frees only the struct with its pointers; the widgets they point to are deleted by their Qt
    // parents.
    delete m_parts;
}

void ItemOptionsDialog::buildAddOns() {
    const QList<MenuModifier> available = m_state._available();
    QList<QString> ids;
    for (const MenuModifier& m : available)
        ids.append(m.id);
    // Same ids in the same order keep the existing rows. This also matters for lifetime: a row's
    // own handlers reach this method through changed(), but changing a quantity leaves the offer
    // as it is, so a row is not deleted in the middle of its own signal. A handler inside the
    // section must therefore not change which add-ons are offered.
    if (m_parts->addOnsBuilt && ids == m_parts->availableIds)
        return;
    m_parts->addOnsBuilt = true;
    m_parts->availableIds = ids;
    // Emptied before the widgets are deleted, so that no pointer to a deleted row remains in the
    // list.
    m_parts->rows.clear();
    QLayout* layout = m_parts->addOnSection->layout();
    while (QLayoutItem* child = layout->takeAt(0)) {
        // The widget goes first, since it is reached through the layout item; deleting the item
        // does not delete its widget.
        delete child->widget();
        delete child;
    }
    m_parts->addOnSection->setVisible(!available.isEmpty());
    if (available.isEmpty())
        return;
    layout->addWidget(
        new Heading(QStringLiteral("Add-ons"), QStringLiteral("addOnsHeading"), m_parts->addOnSection));
    // Those the search names first, then the others, each in list order.
    QList<MenuModifier> ordered;
    for (const MenuModifier& m : available)
        if (m_state._hit(m.name))
            ordered.append(m);
    for (const MenuModifier& m : available)
        if (!m_state._hit(m.name))
            ordered.append(m);
    for (const MenuModifier& m : ordered) {
        // Both handlers only change the state and call changed(). The id is copied because m
        // refers into a list local to this method.
        auto* row = new ModRow(
            m, m_currency,
            [this, id = m.id] {
                m_state.toggleAddOn(id);
                changed();
            },
            [this, id = m.id](int quantity) {
                m_state.setAddOnQuantity(id, quantity);
                changed();
            },
            m_parts->addOnSection);
        layout->addWidget(row);
        m_parts->rows.append(row);
    }
    // Rows added to an open dialog show at once, not one frame later.
    for (QWidget* part : m_parts->addOnSection->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        part->show();
}

// The single way from state to widgets, called after each change. The add-ons come first: the loop
// over the rows must see those of the current variant. Everything else is written anew each time,
// so no handler has to know which widgets its change touches.
void ItemOptionsDialog::changed() {
    buildAddOns();
    const OptionDensity density = OptionDensity::forOptions(m_state.optionCount());
    const std::optional<MenuVariant>& selected = m_state._variant();
    for (int i = 0; i < m_parts->tiles.size(); ++i) {
        m_parts->tiles[i]->setDensity(density);
        // Without a chosen variant no tile is highlighted.
        m_parts->tiles[i]->setHighlighted(selected && selected->id == m_parts->tileIds[i]);
    }
    for (ModRow* row : m_parts->rows) {
        row->setDensity(density);
        // Rows just built after a change of variant get the quantities that selectVariant() kept;
        // the others start at 0.
        row->setQuantity(m_state._addOns().value(row->id(), 0));
    }
    m_parts->qty->setValue(m_state._qty());
    m_parts->price->setValue(m_state.total());
}

void ItemOptionsDialog::addToBill() {
    const MenuItem& item = m_state.item();
    const std::optional<MenuVariant> variant = item.variants().isEmpty() ? std::nullopt : m_state._variant();
    // Hands over the add-ons as _chosen() lists them, so only those on offer for the variant reach
    // the cart.
    m_container.notifier(cartProvider).add(item, variant, m_state._chosen(), m_state._qty());
    // Ends the route with true, the same bool result type that showItemOptions() pushes it with.
    // Outside a route the cart is still filled and nothing is closed.
    if (Route* route = Route::of(this))
        route->finish<bool>(true);
}

void ItemOptionsDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(this).surface);
    // Paints the rounded card itself; the scroll area and its content are transparent so that this
    // surface shows through.
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// 58 % of the window's width and 78 % of its height, rounded and held within fixed limits. A
// window of 1280 x 800 gives 742 x 624; one of 1920 x 1080 gives 1114 x 842, with the width cut to
// 940.
QSize itemOptionsDialogSize(QSize window) {
    const int width = std::clamp(int(std::lround(window.width() * 0.58)), 520, 940);
    const int height = std::clamp(int(std::lround(window.height() * 0.78)), 460, 880);
    return QSize(width, height);
}

// Looks for the host around the given widget first, then for the global one; with neither, it
// returns without showing anything. It finishes when the route ends, and the result is not passed
// on, so the caller cannot tell from it whether something was added.
QCoro::Task<> showItemOptions(QWidget* context, ProviderContainer& container, MenuItem item, QString query) {
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return;
    auto* dialog =
        new ItemOptionsDialog(container, std::move(item), query, itemOptionsDialogSize(host->size()));
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("itemOptions");
    co_await host->push<bool>(std::move(spec), dialog);
}
