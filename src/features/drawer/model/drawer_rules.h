#pragma once

// What the drawer panels work out before they draw: clock and day texts, count outcomes, the typed
// amount of the drawer keypads, the memos sent with cash moves and transfers, the head picked for a
// salary, and the copy of a settled bill. No widgets, so each rule is tested on its own.

#include "features/checkout/model/checkout_state.h"
#include "features/drawer/model/active_drawer.h"
#include "features/drawer/model/drawer_records.h"
#include "features/printing/model/print_line.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// "9:05 am", "12:10 am" (the panel, the day book, the settled bill).
QString drawerClock(const QDateTime& at);
// "9:05am", without the space (the past shifts rows).
QString drawerClockTight(const QDateTime& at);
// "Today - 9:05 am", "Yesterday - 9:40 pm", else "3 Mar - 9:05 am" (no year).
QString shiftCardDay(const QDateTime& at, const QDateTime& now);
// "Today", "Yesterday", else "3 Mar 2026".
QString shiftRowDay(const QDateTime& at, const QDateTime& now);
// "3/12": day first, no leading zeros.
QString dayMonth(const QDateTime& at);

// Half a cent either way still balances.
enum class CountOutcome { shortCount, over, balanced };
CountOutcome countOutcomeOf(double variance);

// The explanation under a suggested float; empty for none.
QString floatSourceText(FloatSource source);

// A keypad's typed amount as a number: a trailing point reads as a whole number ("25." is 25), a text
// that does not read as a number as 0.
double typedAmount(const QString& typed);

// The counted amount of a count by notes.
double notesTotal(const NoteCounts& notes);
// "2 notes counted." / "1 note counted.", or the hint when nothing is counted.
QString notesCountedCaption(int notes);

// Up to two initials of a name split at runs of white space; "?" for a blank name.
QString partyInitials(const QString& name);
// "Employee", "Supplier" or "Customer".
QString partyKind(const QString& type);

// The heads a cash move books against: income heads in, expense heads out, in the given order.
QList<FinanceAccount> headsFor(bool cashIn, const QList<FinanceAccount>& accounts);
// A cash out paid to an employee with no head picked yet books the first expense head named like a
// salary; otherwise the head stays as it was (none: keep it).
std::optional<FinanceAccount> salaryHeadFor(bool cashIn, bool headChosen, const FinanceParty& party,
                                            const QList<FinanceAccount>& accounts);
// The parties of one type whose name or phone holds the search text (trimmed, any case).
QList<FinanceParty> partiesMatching(const QList<FinanceParty>& parties, const QString& type,
                                    const QString& search);

// The note, trimmed; else the head's name, with " - " and the party's name when one is chosen.
QString cashMoveMemo(const QString& note, const QString& headName, const std::optional<QString>& partyName);
// The note, trimmed; else "Cash to Bank".
QString transferMemo(const QString& note, const QString& fromName, const QString& toName);

// A settled line as read: the name, with " (variant)" when there is one.
QString pastLineText(const PastLine& line);
// The copy of a settled bill: every line that was not cancelled, the variant inside the name.
QList<PrintLine> settledBillLines(const PastSession& bill);
// Its figures: the settled total, no discount, no tax, no reward, the payments merged by method.
CheckoutState settledBillState(const PastSession& bill);
