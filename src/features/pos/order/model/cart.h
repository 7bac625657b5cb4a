#pragma once

// The bill being built on the sell screen: lines from top to bottom (new ones on top) and one note
// for the whole order. It lives in memory only; every change publishes a new Cart.

#include "core/state/provider.h"
#include "features/pos/menu/model/menu.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

struct CartModifier {
    MenuModifier modifier;
    int quantity = 1; // per unit of the line

    const QString& name() const { return modifier.name; }
    // "Raita", or from two up "2x Raita".
    QString label() const;
};

class CartLine {
public:
    // The note is trimmed; an empty one means none.
    CartLine(int id, MenuItem item, std::optional<MenuVariant> variant, QList<CartModifier> modifiers,
             int quantity, std::optional<QString> note = std::nullopt, int priority = 0);

    int id() const { return m_id; }
    const MenuItem& item() const { return m_item; }
    const std::optional<MenuVariant>& variant() const { return m_variant; }
    const QList<CartModifier>& modifiers() const { return m_modifiers; }
    int quantity() const { return m_quantity; }
    const std::optional<QString>& note() const { return m_note; }
    int priority() const { return m_priority; } // 0: none; 1 and up: the kitchen's order

    // The variant's price (else the item's) plus each add-on's price times its quantity.
    double unitPrice() const;
    double lineTotal() const { return unitPrice() * m_quantity; }
    // "Lassi", or "Lassi (Mango)" with a variant.
    QString displayName() const;
    // Item id | variant id | add-ons "idxN" sorted as text and joined by "," | note. Equal signatures
    // are the same thing for the kitchen and the bill; the priority never keeps two lines apart.
    const QString& signature() const { return m_signature; }

    CartLine copyWith(std::optional<int> quantity = std::nullopt,
                      std::optional<int> priority = std::nullopt) const;
    CartLine withNote(std::optional<QString> note) const;

private:
    int m_id;
    MenuItem m_item;
    std::optional<MenuVariant> m_variant;
    QList<CartModifier> m_modifiers;
    int m_quantity;
    std::optional<QString> m_note;
    int m_priority;
    QString m_signature;
};

// Units per menu item id, in the order the items first appear from the top.
using ItemCounts = QList<std::pair<QString, int>>;

struct Cart {
    QList<CartLine> lines;
    std::optional<QString> orderNote; // never an empty text
    // Ids of the lines a kitchen send is carrying: until it ends nothing changes them, merges into
    // them or takes their priority, so what stays on the bill afterwards is exactly what was not sent.
    QSet<int> sending;
    // Which bill this is: a new one after every clear (a sale settled or sent, the bill thrown away,
    // another restaurant) and once its last line goes, kept through every other change of its lines.
    // Like line ids it is never reused.
    int billId = 0;

    bool isSending(int lineId) const { return sending.contains(lineId); }
    bool isEmpty() const { return lines.isEmpty(); }
    int count() const; // units, not lines
    // Not rounded: rounding belongs to the checkout.
    double subtotal() const;
    double exemptSubtotal() const;
    ItemCounts itemCounts() const;
};

// The one bill of the run. Line ids and bill ids rise for the whole run, also across clear(), so an
// id never names two different lines or bills.
class CartNotifier : public Notifier<Cart> {
public:
    // Merges into the first equal line without a note that is not being sent, else goes on top. A
    // quantity below 1 adds nothing. The operations below leave a line being sent as it is.
    void add(const MenuItem& item, std::optional<MenuVariant> variant = std::nullopt,
             QList<CartModifier> modifiers = {}, int quantity = 1);
    // 0 or less removes the line; otherwise it keeps its place, id, note and priority.
    void setQuantity(int lineId, int quantity);
    void bump(int lineId, int delta);
    void remove(int lineId);
    // Trimmed; empty clears it. Never merges, even when the line now equals another.
    void setNote(int lineId, const QString& note);
    // Gives the note to `count` units: the rest stays, the noted units go directly below (or join an
    // equal line). `count` at or above the quantity notes the whole line, which then joins the first
    // other line it equals with the same priority (so removing a split's note merges it back).
    void splitWithNote(int lineId, int count, const QString& note);
    // At most one line holds a number after this; 0 clears the line's priority only.
    void setPriority(int lineId, int priority);
    void setOrderNote(const QString& note);
    void clear();
    // Locks these lines for a kitchen send; `endSending` unlocks them all.
    void beginSending(const QSet<int>& lineIds);
    void endSending();

    int lastLineId() const { return m_lastLineId; }

protected:
    Cart build() override;

private:
    int nextLineId() { return ++m_lastLineId; }
    Cart newBill();
    qsizetype indexOf(int lineId) const;
    void _with(QList<CartLine> lines);

    int m_lastLineId = 0;
    int m_lastBillId = 0;
};

extern const NotifierProvider<CartNotifier> cartProvider;
extern const Provider<int> cartCountProvider;
extern const Provider<double> cartSubtotalProvider;
