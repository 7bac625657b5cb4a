/*
 * Builds the bill one published Cart at a time. An edit to the lines copies the current list,
 * changes the copy and hands it to `_with`, which publishes it and settles the bill id; order
 * note, send locks and clearing publish without that step. Lines are matched by a signature
 * computed in the constructor, which is how equal dishes merge. Between `beginSending` and
 * `endSending` the line edits pass over the locked ids. The count and subtotal providers are
 * derived from whatever Cart is current.
 */
#include "features/pos/order/model/cart.h"

#include "features/auth/model/session_provider.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

// A blank note becomes no note at all, so a line noted "  " gets the same signature as one never
// noted, and the two can merge.
std::optional<QString> cleanNote(const std::optional<QString>& note) {
    if (!note)
        return std::nullopt;
    QString trimmed = note->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Item "5" with variant "v2", add-ons 9 once and 12 twice and the note "mild" gives
// "5|v2|12x2,9x1|mild"; the item alone gives "5|||". Sorting makes the order in which add-ons were
// picked irrelevant.
QString signatureOf(const MenuItem& item, const std::optional<MenuVariant>& variant,
                    const QList<CartModifier>& modifiers, const std::optional<QString>& note) {
    QStringList addOns;
    addOns.reserve(modifiers.size());
    for (const CartModifier& m : modifiers)
        addOns.append(m.modifier.id + u'x' + QString::number(m.quantity));
    // By character codes, not by number: "12x2" before "9x1".
    std::sort(addOns.begin(), addOns.end());
    return item.id() + u'|' + (variant ? variant->id : QString()) + u'|' + addOns.join(u',') + u'|' +
           note.value_or(QString());
}

} // namespace

QString CartModifier::label() const {
    if (quantity < 2)
        return modifier.name;
    return QString::number(quantity) + QStringLiteral("x ") + modifier.name;
}

// Members are initialised in the order the class declares them, so `m_signature` must stay
// declared last: it reads the finished members, because the parameters have been moved from by
// then and the raw note is not yet trimmed.
CartLine::CartLine(int id, MenuItem item, std::optional<MenuVariant> variant, QList<CartModifier> modifiers,
                   int quantity, std::optional<QString> note, int priority)
    : m_id(id), m_item(std::move(item)), m_variant(std::move(variant)), m_modifiers(std::move(modifiers)),
      m_quantity(quantity), m_note(cleanNote(note)), m_priority(priority),
      m_signature(signatureOf(m_item, m_variant, m_modifiers, m_note)) {}

// A variant's price replaces the item's, it is not added to it: a variant at 80 with an add-on of
// 10 taken twice makes 100.
double CartLine::unitPrice() const {
    double unit = m_variant ? m_variant->price : m_item.price();
    for (const CartModifier& m : m_modifiers)
        unit += m.modifier.price * m.quantity;
    return unit;
}

QString CartLine::displayName() const {
    if (!m_variant)
        return m_item.name();
    return m_item.name() + QStringLiteral(" (") + m_variant->name + u')';
}

// An absent argument keeps the present value. The signature is copied unchanged, which is right
// only because neither quantity nor priority is part of it.
CartLine CartLine::copyWith(std::optional<int> quantity, std::optional<int> priority) const {
    CartLine copy = *this;
    copy.m_quantity = quantity.value_or(m_quantity);
    copy.m_priority = priority.value_or(m_priority);
    return copy;
}

// Goes through the constructor, unlike `copyWith`, because a new note has to be trimmed and
// changes the signature. The id stays.
CartLine CartLine::withNote(std::optional<QString> note) const {
    return CartLine(m_id, m_item, m_variant, m_modifiers, m_quantity, std::move(note), m_priority);
}

int Cart::count() const {
    int units = 0;
    for (const CartLine& line : lines)
        units += line.quantity();
    return units;
}

double Cart::subtotal() const {
    double sum = 0;
    for (const CartLine& line : lines)
        sum += line.unitPrice() * line.quantity();
    return sum;
}

double Cart::exemptSubtotal() const {
    double sum = 0;
    for (const CartLine& line : lines) {
        if (line.item().isTaxExempt())
            sum += line.lineTotal();
    }
    return sum;
}

ItemCounts Cart::itemCounts() const {
    ItemCounts counts;
    // Maps an item id to its index in `counts`. Entries are only appended, so an index stays
    // valid. Lines A x2, B x1, A x3 give (A, 5), (B, 1), whatever their variants or notes.
    QHash<QString, qsizetype> position;
    for (const CartLine& line : lines) {
        const auto at = position.constFind(line.item().id());
        if (at != position.cend()) {
            counts[*at].second += line.quantity();
            continue;
        }
        position.insert(line.item().id(), counts.size());
        counts.append({line.item().id(), line.quantity()});
    }
    return counts;
}

qsizetype CartNotifier::indexOf(int lineId) const {
    const QList<CartLine>& lines = state().lines;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].id() == lineId)
            return i;
    }
    return -1;
}

// Removing the last line of bill 4 publishes an empty bill 5, and the next item added stays on 5.
void CartNotifier::_with(QList<CartLine> lines) {
    // A bill emptied line by line is over as a cleared one is: what comes next is another sale.
    const int billId = lines.isEmpty() ? ++m_lastBillId : state().billId;
    setState(Cart{std::move(lines), state().orderNote, state().sending, billId});
}

void CartNotifier::add(const MenuItem& item, std::optional<MenuVariant> variant,
                       QList<CartModifier> modifiers, int quantity) {
    if (quantity < 1)
        return;
    // Built before the search because its signature is what the lines are compared by. When it
    // merges, its id is simply never used, so line ids can have gaps.
    const CartLine added(nextLineId(), item, std::move(variant), std::move(modifiers), quantity);
    QList<CartLine> lines = state().lines;
    for (CartLine& line : lines) {
        if (line.signature() == added.signature() && !state().isSending(line.id())) {
            // The existing line keeps its id, place and priority. The return below must follow at
            // once, since `lines` is moved away while the loop is still walking it.
            line = line.copyWith(line.quantity() + quantity);
            _with(std::move(lines));
            return;
        }
    }
    lines.prepend(added);
    _with(std::move(lines));
}

void CartNotifier::setQuantity(int lineId, int quantity) {
    if (quantity <= 0) {
        remove(lineId);
        return;
    }
    const qsizetype at = indexOf(lineId);
    if (at < 0 || state().isSending(lineId))
        return;
    QList<CartLine> lines = state().lines;
    lines[at] = lines[at].copyWith(quantity);
    _with(std::move(lines));
}

void CartNotifier::bump(int lineId, int delta) {
    const qsizetype at = indexOf(lineId);
    if (at < 0)
        return;
    // A delta that brings the quantity to 0 or less removes the line, and a locked line is
    // refused, both through `setQuantity`.
    setQuantity(lineId, state().lines[at].quantity() + delta);
}

void CartNotifier::remove(int lineId) {
    const qsizetype at = indexOf(lineId);
    if (at < 0 || state().isSending(lineId))
        return;
    QList<CartLine> lines = state().lines;
    lines.removeAt(at);
    _with(std::move(lines));
}

void CartNotifier::setNote(int lineId, const QString& note) {
    const qsizetype at = indexOf(lineId);
    if (at < 0 || state().isSending(lineId))
        return;
    QList<CartLine> lines = state().lines;
    lines[at] = lines[at].withNote(note);
    _with(std::move(lines));
}

// Noting 2 of 5 units leaves 3 on the source line and makes a line of 2 with the note; noting 5 or
// more takes the whole-line branch, so no line of 0 units is left behind.
void CartNotifier::splitWithNote(int lineId, int count, const QString& note) {
    const qsizetype at = indexOf(lineId);
    if (at < 0 || count <= 0 || state().isSending(lineId))
        return;
    const CartLine& source = state().lines[at];
    if (count >= source.quantity()) {
        // The whole line takes the note. When it now equals another line of the same priority (a split
        // being taken back by removing its note), it joins the first such line, as a split-off part
        // would: two equal lines would reach the kitchen as two entries of one dish. With another
        // priority the units would lose their place on the kitchen ticket, so the lines stay apart.
        const CartLine noted = source.withNote(note);
        for (qsizetype i = 0; i < state().lines.size(); ++i) {
            const CartLine& other = state().lines[i];
            if (i != at && other.signature() == noted.signature() && other.priority() == noted.priority() &&
                !state().isSending(other.id())) {
                QList<CartLine> lines = state().lines;
                // Written before the removal, because removing `at` first would shift `i` whenever
                // the other line lies below. The other line's id survives and this one's goes.
                lines[i] = other.copyWith(other.quantity() + noted.quantity());
                lines.removeAt(at);
                _with(std::move(lines));
                return;
            }
        }
        setNote(lineId, note);
        return;
    }
    QList<CartLine> lines = state().lines;
    // Writing to the copied list detaches it from the published one, so `source` still shows the
    // original line for the split built next.
    lines[at] = source.copyWith(source.quantity() - count);
    const CartLine split(nextLineId(), source.item(), source.variant(), source.modifiers(), count, note,
                         source.priority());
    // The reduced source line is searched too: when the note equals the one it already has, the
    // units can flow back, 3 + 2 = 5. Priority is not compared here, unlike in the whole-line
    // branch.
    for (CartLine& line : lines) {
        if (line.signature() == split.signature() && !state().isSending(line.id())) {
            line = line.copyWith(line.quantity() + count);
            _with(std::move(lines));
            return;
        }
    }
    lines.insert(at + 1, split);
    _with(std::move(lines));
}

void CartNotifier::setPriority(int lineId, int priority) {
    if (state().isSending(lineId))
        return;
    QList<CartLine> lines = state().lines;
    // One pass both gives the number and takes it from its former holder: with A at 1 and B at 2,
    // giving B 1 leaves A at 0. Locked lines are skipped and keep theirs.
    for (CartLine& line : lines) {
        if (state().isSending(line.id()))
            continue;
        if (line.id() == lineId)
            line = line.copyWith(std::nullopt, priority);
        else if (priority >= 1 && line.priority() == priority)
            line = line.copyWith(std::nullopt, 0);
    }
    _with(std::move(lines));
}

void CartNotifier::setOrderNote(const QString& note) {
    const QString trimmed = note.trimmed();
    // Not published through `_with`, which would give a bill without lines a new id just for a
    // note being typed.
    setState(Cart{state().lines, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed),
                  state().sending, state().billId});
}

void CartNotifier::clear() {
    setState(newBill());
}

void CartNotifier::beginSending(const QSet<int>& lineIds) {
    // The given set replaces any earlier one; it is not added to it.
    setState(Cart{state().lines, state().orderNote, lineIds, state().billId});
}

void CartNotifier::endSending() {
    // With nothing locked, no new Cart is published.
    if (state().sending.isEmpty())
        return;
    setState(Cart{state().lines, state().orderNote, {}, state().billId});
}

Cart CartNotifier::build() {
    ref().watch(servedRestaurantProvider); // another restaurant's bill starts over; line ids go on
    return newBill();
}

Cart CartNotifier::newBill() {
    Cart bill;
    // Counting up first makes the first bill 1, so the 0 of a default Cart never names a real
    // bill.
    bill.billId = ++m_lastBillId;
    return bill;
}

const NotifierProvider<CartNotifier> cartProvider = NotifierProvider<CartNotifier>().named("cartProvider");

const Provider<int> cartCountProvider =
    Provider<int>([](Ref& ref) { return ref.watch(cartProvider).count(); }).named("cartCountProvider");

const Provider<double> cartSubtotalProvider = Provider<double>([](Ref& ref) {
                                                  return ref.watch(cartProvider).subtotal();
                                              }).named("cartSubtotalProvider");
