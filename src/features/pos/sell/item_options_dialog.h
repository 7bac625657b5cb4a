#pragma once

// The dialog for an item with variants or add-ons: one variant, any add-ons with a quantity each, and
// how many of the item; "Add to bill" puts that choice into the cart. The menu search text steers it:
// the variants and add-ons it names come first, and the first variant it names is preselected.

#include "features/pos/menu/model/menu.h"
#include "features/pos/order/model/cart.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;

// The choice being made; the dialog shows it and changes it only through these operations.
class ItemOptionsDialogState {
public:
    // Preselects the first variant the query names, else the first variant when there are any.
    ItemOptionsDialogState(MenuItem item, const QString& query);

    const MenuItem& item() const { return m_item; }
    const QString& query() const { return m_query; } // trimmed

    const std::optional<MenuVariant>& _variant() const { return m_variant; }
    const QHash<QString, int>& _addOns() const { return m_addOns; }
    int _qty() const { return m_qty; }

    // Whether the name contains the query, ignoring case; never with an empty query.
    bool _hit(const QString& name) const;
    QList<MenuVariant> _matchedVariants() const;
    QList<MenuVariant> _otherVariants() const;
    // The selected variant's own add-ons when it has any, else the item's.
    QList<MenuModifier> _available() const;
    // The available add-ons chosen at least once, in their list order.
    QList<CartModifier> _chosen() const;
    // One unit of the choice, priced as the cart prices a line.
    double _unit() const;
    double total() const { return _unit() * m_qty; }
    // The item's variants and the add-ons now available: what sets the density.
    int optionCount() const;

    // Add-ons the new variant does not offer leave the choice; those it offers keep their quantity.
    void selectVariant(const QString& variantId);
    // Chooses the add-on once, or drops it when it was chosen.
    void toggleAddOn(const QString& addOnId);
    // 0 or less drops the add-on.
    void setAddOnQuantity(const QString& addOnId, int quantity);
    // Never below 1.
    void setQty(int qty);

private:
    MenuItem m_item;
    QString m_query;
    std::optional<MenuVariant> m_variant;
    QHash<QString, int> m_addOns;
    int m_qty = 1;
};

// Font size of the option names and height of the tiles, by how many options there are.
struct OptionDensity {
    double fontPx;
    int tileHeight;

    static OptionDensity forOptions(int options);
};

// The dialog's card. It lives only while the dialog is open.
class ItemOptionsDialog : public QWidget {
    Q_OBJECT

public:
    ItemOptionsDialog(ProviderContainer& container, MenuItem item, const QString& query, QSize size,
                      QWidget* parent = nullptr);
    ~ItemOptionsDialog() override;

    const ItemOptionsDialogState& state() const { return m_state; }
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }
    // Its size is set by the window, never by how tall its contents would like to be.
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Parts;

    void changed();
    void buildAddOns();
    void addToBill();

    ProviderContainer& m_container;
    ItemOptionsDialogState m_state;
    QString m_currency;
    QSize m_size;
    Parts* m_parts;
};

// The dialog size for a window: 0.58 of its width within 520 to 940, 0.78 of its height within 460
// to 880.
QSize itemOptionsDialogSize(QSize window);

// Opens the dialog over the window of the context and completes when it closes. A tap outside or
// Escape closes it without adding anything.
QCoro::Task<> showItemOptions(QWidget* context, ProviderContainer& container, MenuItem item, QString query);
