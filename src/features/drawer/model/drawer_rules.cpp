/*
 * Turns drawer data into the texts, lists and figures that are shown, sent or printed, with plain
 * functions that keep no changing state between calls. The day texts share clock, nearDay and
 * dayAndMonth, and take the present moment as an argument instead of reading the system clock. A
 * settled bill is split in two: settledBillLines flattens its orders into print lines, and
 * settledBillState carries its money figures.
 */
#include "features/drawer/model/drawer_rules.h"

#include "core/utils/money.h"
#include "features/checkout/model/amount_entry.h"

#include <QRegularExpression>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString clock(const QDateTime& at, bool spaced) {
    const QTime time = at.time();
    // Remainder 0 stands for both midnight and noon and is written as 12: hour 0 gives 12 am, hour
    // 12 gives 12 pm, hour 21 gives 9 pm.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2%3%4")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(spaced ? QStringLiteral(" ") : QString())
        .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

// "Today", "Yesterday" or none.
std::optional<QString> nearDay(const QDateTime& at, const QDateTime& now) {
    if (at.date() == now.date())
        return QStringLiteral("Today");
    // Calendar dates decide, not hours passed: at 12:05 am on 4 March, a shift from 11:50 pm on 3
    // March already reads "Yesterday".
    if (at.date() == now.addSecs(-24 * 3600).date())
        return QStringLiteral("Yesterday");
    return std::nullopt;
}

QString dayAndMonth(const QDate& date) {
    // Needs a valid date: month() counts from 1, hence the minus one, and is 0 for an invalid
    // date, which has no entry in kMonths.
    return QString::number(date.day()) + u' ' + QLatin1String(kMonths[date.month() - 1]);
}

} // namespace

QString drawerClock(const QDateTime& at) {
    return clock(at, true);
}

QString drawerClockTight(const QDateTime& at) {
    return clock(at, false);
}

QString shiftCardDay(const QDateTime& at, const QDateTime& now) {
    // value_or builds its fallback even when nearDay has an answer, so the date must be valid in
    // either case.
    const QString day = nearDay(at, now).value_or(dayAndMonth(at.date()));
    return day + QStringLiteral(" - ") + drawerClock(at);
}

QString shiftRowDay(const QDateTime& at, const QDateTime& now) {
    if (const std::optional<QString> near = nearDay(at, now))
        return *near;
    return dayAndMonth(at.date()) + u' ' + QString::number(at.date().year());
}

QString dayMonth(const QDateTime& at) {
    return QString::number(at.date().day()) + u'/' + QString::number(at.date().month());
}

CountOutcome countOutcomeOf(double variance) {
    if (isMoneyBelowZero(variance))
        return CountOutcome::shortCount;
    if (isMoneyAboveZero(variance))
        return CountOutcome::over;
    return CountOutcome::balanced;
}

QString floatSourceText(FloatSource source) {
    switch (source) {
    case FloatSource::carried:
        return QStringLiteral("What the last shift counted, plus the cash taken since.");
    case FloatSource::today:
        return QStringLiteral("The cash taken since the last close is still in.");
    case FloatSource::lastClose:
        return QStringLiteral("What the last shift counted at close.");
    case FloatSource::none:
        break;
    }
    // Reached for none. The switch has no default, so a compiler that checks enum switches can
    // point out a source added later.
    return {};
}

double typedAmount(const QString& typed) {
    // Cuts one trailing point at most, so a lone "." is passed on as empty text.
    return AmountEntry::valueOf(typed.endsWith(u'.') ? typed.chopped(1) : typed);
}

double notesTotal(const NoteCounts& notes) {
    double total = 0;
    // Three notes of 500 and two of 100 give 1500 + 200 = 1700; an empty count gives 0.
    for (const NoteCount& note : notes)
        total += double(note.note) * double(note.count);
    return total;
}

QString notesCountedCaption(int notes) {
    if (notes <= 0)
        return QStringLiteral("How many of each. The total adds itself up.");
    return QString::number(notes) + (notes == 1 ? QStringLiteral(" note") : QStringLiteral(" notes")) +
           QStringLiteral(" counted.");
}

QString partyInitials(const QString& name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Trimming and skipping empty parts leave no pieces for a blank name, which leads to "?";
    // "north star foods" gives "NS".
    const QStringList pieces = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < pieces.size() && i < 2; ++i)
        initials += pieces[i].left(1).toUpper();
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

QString partyKind(const QString& type) {
    if (type == QLatin1String("STAFF"))
        return QStringLiteral("Employee");
    if (type == QLatin1String("SUPPLIER"))
        return QStringLiteral("Supplier");
    // Any type other than the two above, an empty one included, reads as a customer.
    return QStringLiteral("Customer");
}

QList<FinanceAccount> headsFor(bool cashIn, const QList<FinanceAccount>& accounts) {
    const QString wanted = cashIn ? QStringLiteral("INCOME") : QStringLiteral("EXPENSE");
    QList<FinanceAccount> heads;
    for (const FinanceAccount& account : accounts)
        if (account.type == wanted)
            heads.append(account);
    return heads;
}

std::optional<FinanceAccount> salaryHeadFor(bool cashIn, bool headChosen, const FinanceParty& party,
                                            const QList<FinanceAccount>& accounts) {
    if (cashIn || headChosen || party.type != QLatin1String("STAFF"))
        return std::nullopt;
    // The stem "salar" finds both "Salary" and "Salaries" in any case, and the first match in the
    // given order wins.
    for (const FinanceAccount& account : accounts)
        if (account.type == QLatin1String("EXPENSE") &&
            account.name.toLower().contains(QLatin1String("salar")))
            return account;
    return std::nullopt;
}

QList<FinanceParty> partiesMatching(const QList<FinanceParty>& parties, const QString& type,
                                    const QString& search) {
    const QString needle = search.trimmed().toLower();
    QList<FinanceParty> matches;
    for (const FinanceParty& party : parties) {
        if (party.type != type)
            continue;
        // An empty search keeps every party of the type. A missing phone counts as empty text, so
        // such a party can still match by name.
        if (!needle.isEmpty() && !party.name.toLower().contains(needle) &&
            !party.phone.value_or(QString()).contains(needle))
            continue;
        matches.append(party);
    }
    return matches;
}

QString cashMoveMemo(const QString& note, const QString& headName, const std::optional<QString>& partyName) {
    // A note of blanks only counts as no note, so the memo falls back to the names.
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (!partyName)
        return headName;
    return headName + QStringLiteral(" - ") + *partyName;
}

QString transferMemo(const QString& note, const QString& fromName, const QString& toName) {
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return fromName + QStringLiteral(" to ") + toName;
}

QString pastLineText(const PastLine& line) {
    if (line.variant && !line.variant->isEmpty())
        return line.name + QStringLiteral(" (") + *line.variant + u')';
    return line.name;
}

QList<PrintLine> settledBillLines(const PastSession& bill) {
    QList<PrintLine> lines;
    for (const PastOrder& order : bill.orders)
        for (const PastLine& line : order.items) {
            // Cancelled lines stay off the printed copy, though the panel still shows them struck
            // out.
            if (line.cancelled)
                continue;
            PrintLine print;
            print.name = pastLineText(line);
            print.quantity = line.quantity;
            print.amount = line.price;
            print.modifiers = line.modifiers;
            print.note = line.note;
            print.complimentary = line.complimentary;
            lines.append(print);
        }
    return lines;
}

CheckoutState settledBillState(const PastSession& bill) {
    CheckoutState state;
    // The settled total goes in as the subtotal with tax switched off, so that no tax is added on
    // top of it.
    state.subtotal = bill.total();
    for (const PastPayment& payment : bill.payments())
        state.payments.append(PaymentItem{payment.method, payment.method, payment.amount, QString()});
    state.taxEnabled = false;
    state.taxName = QStringLiteral("Tax");
    return state;
}
