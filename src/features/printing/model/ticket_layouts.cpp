/*
 * Turns a bill, a kitchen order or a table's ordering link into the bytes of one ticket. The three
 * builders work alike: a Ticket is made for the paper's column count, init() starts it, rows are
 * added from top to bottom, finish() adds the feed and cut settings, and bytes() hands over the
 * result, so bytes() has to come last. Style calls stay in force for the rows after them, which is
 * why bold and size are set back after use. Small text helpers above the builders format dates,
 * rates and notes, and qrBitmap() draws the symbol for the table slip.
 */
#include "features/printing/model/ticket_layouts.h"

#include "core/support/app_clock.h"
#include "core/utils/money.h"

#include <QDateTime>
#include <QLocale>
#include <QVarLengthArray>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Pads on the left, so 7 gives "07"; a longer number is kept whole and not cut to two digits.
QString ticketTwoDigits(int n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// Fixed English month names: tickets read the same whatever the computer's language.
QString dayMonth(const QDateTime& at) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Needs a valid date: QDate::month() is 0 for an invalid one, which would index before the
    // table.
    const QDate date = at.date();
    return ticketTwoDigits(date.day()) + QLatin1Char(' ') + QLatin1String(kMonths[date.month() - 1]);
}

// "02:07 PM"; midnight and noon both read 12.
QString clockText(const QDateTime& at) {
    const int hour = at.time().hour();
    // Hour 0 gives 12 AM, 12 gives 12 PM and 13 gives 01 PM; the half of the day is taken from the
    // 24-hour value below, not from this one.
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return ticketTwoDigits(twelve) + QLatin1Char(':') + ticketTwoDigits(at.time().minute()) +
           (hour < 12 ? QLatin1String(" AM") : QLatin1String(" PM"));
}

// "05 Mar 2026   14:07"
QString stampText(const QDateTime& at) {
    return dayMonth(at) + QLatin1Char(' ') + QString::number(at.date().year()) + QStringLiteral("   ") +
           ticketTwoDigits(at.time().hour()) + QLatin1Char(':') + ticketTwoDigits(at.time().minute());
}

// "13%", "12.5%": whole rates without decimals, others as the shortest text that reads back the same.
QString percentText(double rate) {
    // The bound keeps the cast to qint64 exact and in range; an infinite rate passes the trunc
    // test but fails the bound, and NaN fails the first comparison.
    const bool whole = std::trunc(rate) == rate && std::abs(rate) < 1e15;
    return (whole ? QString::number(qint64(rate))
                  : QString::number(rate, 'g', QLocale::FloatingPointShortest)) +
           QLatin1Char('%');
}

// Two decimals at most, trailing zeros and point removed: 10, 12.5, 33.33.
QString trimNumber(double value) {
    // Format 'f' with 2 decimals always writes a point, so the loop stops there and cannot eat
    // zeros of the whole part: 10 goes "10.00", "10.", "10".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Blanks count as text here; trimmedText() is the stricter test used for notes and footers.
bool hasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// A ticket line made of pieces, joined on the stack: a kitchen ticket of many lines then costs no
// string per line.
class Pieces {
public:
    // The characters are copied, so the parts, such as a temporary Digits, need to live only until
    // the constructor returns.
    Pieces(std::initializer_list<QStringView> parts) {
        for (const QStringView part : parts)
            m_text.append(part.data(), part.size());
    }
    // The view points into this object: use it within the same expression, or keep the Pieces in a
    // named variable.
    operator QStringView() const { return QStringView(m_text.constData(), m_text.size()); }

private:
    // Lines up to 160 characters stay on the stack; a longer one moves to the heap and is still
    // complete.
    QVarLengthArray<QChar, 160> m_text;
};

// A whole number's decimal digits, made on the stack.
class Digits {
public:
    explicit Digits(qint64 n) {
        const bool negative = n < 0;
        // Negating in unsigned arithmetic also works for the smallest qint64, whose positive value
        // does not fit in a qint64.
        quint64 rest = negative ? 0 - quint64(n) : quint64(n);
        // Digits are written from the end of the buffer towards the front; the loop runs at least
        // once, so 0 gives "0".
        do {
            m_digits[--m_first] = QChar(char16_t(u'0' + rest % 10));
            rest /= 10;
        } while (rest);
        if (negative)
            m_digits[--m_first] = QChar(u'-');
    }
    operator QStringView() const { return QStringView(m_digits + m_first, kRoom - m_first); }

private:
    // The longest value, the smallest qint64, takes 19 digits and a sign, so 21 places are enough.
    static constexpr int kRoom = 21;
    QChar m_digits[kRoom];
    int m_first = kRoom;
};

// Gives none for an absent text and for one made of blanks, so callers can print whatever comes
// back without testing it again.
std::optional<QString> trimmedText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

QByteArray buildBill(const CheckoutState& state, const QList<PrintLine>& lines, const QString& billNumber,
                     const QString& kindLabel, const std::optional<QString>& tableName,
                     const QString& staffName, const std::optional<QString>& customerName,
                     const std::optional<QString>& billLabel, bool estimate, const PosSession& session,
                     const BillSettings& settings) {
    // Read once, so the date and the time on the ticket belong to the same moment.
    const QDateTime now = AppClock::now();
    Ticket t(settings.columns());
    t.init();

    if (estimate) {
        t.feed().rule(QStringLiteral("=")).center().size(2).bold(true).line(QStringLiteral("ESTIMATE"));
        t.bold(false).size(0).line(QStringLiteral("Not a paid bill")).rule(QStringLiteral("=")).feed();
    }
    if (settings.showRestaurantName)
        t.center().size(2).bold(true).line(session.restaurantName).bold(false).size(0);
    t.center();
    if (settings.showAddress && !session.address.isEmpty())
        t.line(session.address);
    if (settings.showTaxNumber && !session.taxRegistrationNumber.isEmpty())
        t.line(session.taxName + QStringLiteral(": ") + session.taxRegistrationNumber);
    t.feed();

    if (hasText(billLabel))
        t.bold(true).line(*billLabel).bold(false);
    // The test ignores blanks around the number, but the number prints as it was given.
    if (settings.showBillNumber && !billNumber.trimmed().isEmpty())
        t.bold(true).line(QStringLiteral("Bill #") + billNumber).bold(false);
    if (settings.showDateTime)
        t.line(stampText(now));

    t.left();
    // The left column is never left out: with the table switched off or unnamed, the kind label
    // takes its place.
    const QString where =
        settings.showTable && hasText(tableName) ? QStringLiteral("Table: ") + *tableName : kindLabel;
    const QString by =
        settings.showCashier && !staffName.isEmpty() ? QStringLiteral("By: ") + staffName : QString();
    t.columns(where, by);
    if (settings.showCustomerName && hasText(customerName))
        t.columns(QStringLiteral("Cust: ") + *customerName, QString());
    t.feed().rule();
    t.bold(true).columns(QStringLiteral("Item"), QStringLiteral("Qty   Amount")).bold(false);
    t.rule().feed();

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PrintLine& line = lines.at(i);
        if (i > 0)
            t.feed();
        // A complimentary line says FREE whatever its amount. The text is padded to 10 characters,
        // so "FREE" gets six blanks in front and the quantities stay aligned; a longer amount is
        // not cut.
        const QString amount = line.complimentary ? QStringLiteral("FREE") : formatMoney(line.amount);
        t.bold(true)
            .columns(line.name, QString::number(line.quantity) + QStringLiteral("  ") +
                                    amount.rightJustified(10, QLatin1Char(' ')))
            .bold(false);
        if (hasText(line.variant))
            t.line(QStringLiteral("  ") + *line.variant);
        if (settings.showModifiers) {
            for (const QString& modifier : line.modifiers)
                t.line(QStringLiteral("  + ") + modifier);
        }
        if (settings.showItemNotes) {
            if (const auto note = trimmedText(line.note))
                t.line(QStringLiteral("  * ") + *note);
        }
    }
    t.rule();

    if (settings.showSubtotal)
        t.columns(QStringLiteral("Subtotal"), formatMoney(state.subtotal));
    // The switches decide what is shown, not what is charged: hiding this row leaves the grand
    // total as the checkout state computed it.
    const double discount = state.discountAmount();
    if (settings.showDiscount && discount > 0) {
        // A percentage discount prints the rate as entered, a fixed one the share it makes of the
        // subtotal: 50 off 400 reads "Discount (12.5%)". With a subtotal of 0 the share stays 0,
        // which avoids a division by zero.
        double percent = 0;
        if (state.isPercentage)
            percent = state.discountValue;
        else if (state.subtotal > 0)
            percent = discount / state.subtotal * 100;
        // Below 0.005 two decimals would round to "0%", so the label then carries no rate.
        const QString label = percent >= 0.005
                                  ? QStringLiteral("Discount (") + trimNumber(percent) + QStringLiteral("%)")
                                  : QStringLiteral("Discount");
        t.columns(label, QStringLiteral("- ") + formatMoney(discount));
    }
    // Loyalty has no switch in the settings: any amount above zero gets its row.
    const double loyalty = state.loyaltySubtracterAmount();
    if (loyalty > 0)
        t.columns(session.loyaltyName + QStringLiteral(" reward"),
                  QStringLiteral("- ") + formatMoney(loyalty));
    const double tax = state.taxAmount();
    // Taxable amount and tax print as a pair, or not at all when the tax does not count as above
    // zero.
    if (isMoneyAboveZero(tax)) {
        t.columns(QStringLiteral("Taxable amt"), formatMoney(state.taxableAmount()));
        const QString taxLabel = session.taxName + QLatin1Char(' ') + percentText(session.taxPercent) +
                                 (session.taxInclusive ? QStringLiteral(" incl") : QString());
        t.columns(taxLabel, formatMoney(tax));
    }
    t.rule();

    // Taken outside the switch because the change or due row below needs it even when the total is
    // hidden.
    const double grandTotal = state.grandTotal();
    if (settings.showGrandTotal) {
        t.bold(true).columns(QStringLiteral("TOTAL"), formatMoney(grandTotal)).bold(false);
        t.line(amountInWords(grandTotal));
    }
    if (settings.showPaymentMethod && !state.payments.isEmpty()) {
        t.rule();
        for (const PaymentItem& payment : state.payments)
            t.columns(payment.method.toUpper(), formatMoney(payment.amount));
    }
    // What is still owed always prints; change only when the restaurant wants it.
    const double difference = state.totalPaid() - grandTotal;
    // Paying 500 on a total of 450 gives Change 50; paying 400 gives Due 50, with the sign turned.
    // An exact payment prints neither, and with change switched off an overpayment prints nothing.
    if (settings.showChangeDue && isMoneyAboveZero(difference))
        t.bold(true).columns(QStringLiteral("Change"), formatMoney(difference)).bold(false);
    else if (isMoneyBelowZero(difference))
        t.bold(true).columns(QStringLiteral("Due"), formatMoney(-difference)).bold(false);

    // A footer that is switched off, absent or blank falls back to "Thank you", so a bill always
    // ends with a closing line; a kitchen ticket has no such fallback.
    const auto footer = settings.footerEnabled ? trimmedText(settings.footerText) : std::nullopt;
    t.feed().center().line(footer.value_or(QStringLiteral("Thank you")));
    t.finish(settings.autoCut, settings.feedLines);
    return t.bytes();
}

// Heading, table and order type come first, then the lines in priority order, then the remarks and
// footer. Modifiers always print, while the notes of single lines and of the whole order have
// separate switches.
QByteArray buildKot(const QString& title, const QList<PrintLine>& lines,
                    const std::optional<QString>& orderNote, const QString& kotNumber,
                    const QString& orderTypeLabel, bool qrOrder, const KotSettings& settings,
                    const std::optional<QString>& staffName, const std::optional<QString>& tableName) {
    const QDateTime now = AppClock::now();
    Ticket t(settings.columns());
    t.init();

    t.center().bold(true).size(1).line(title).size(0).bold(false);
    t.right().bold(true).line(dayMonth(now)).bold(false);
    if (settings.showTime)
        t.line(clockText(now));
    if (settings.showWaiter && hasText(staffName))
        t.line(QStringLiteral("By: ") + *staffName);
    t.feed();

    if (settings.showKotNumber)
        t.center().size(2).bold(true).line(kotNumber).bold(false).size(0).feed();
    if (qrOrder)
        t.center().bold(true).line(QStringLiteral("*** CUSTOMER QR ORDER ***")).bold(false).feed();

    // Bold stays on for both rows below and is switched off just before the rule, whichever of
    // them print.
    t.left().bold(true);
    if (settings.showOrderType && !orderTypeLabel.isEmpty())
        t.columns(QString(), orderTypeLabel);
    if (settings.showTable && hasText(tableName))
        t.columns(QStringLiteral("Table: ") + *tableName, QString());
    t.bold(false).rule();

    // Kitchens work the prioritised dishes first; the rest keep the order they were rung up in.
    QList<const PrintLine*> ordered;
    // Sorting pointers avoids copying the lines; they stay valid because the caller's list is not
    // changed while the ticket is built.
    ordered.reserve(lines.size());
    for (const PrintLine& line : lines)
        ordered.append(&line);
    // Both steps must be stable to keep the order of equal lines. Priorities 0, 2, 1, 2, 0 become
    // 2, 1, 2, 0, 0 here and 1, 2, 2, 0, 0 after the sort.
    std::stable_partition(ordered.begin(), ordered.end(), [](const PrintLine* l) { return l->priority > 0; });
    // Marks the end of the prioritised lines, or the end of the list when all have a priority; the
    // sort stops here, so a 0 cannot move ahead of a 1.
    const auto firstUnprioritised =
        std::find_if(ordered.begin(), ordered.end(), [](const PrintLine* l) { return l->priority <= 0; });
    std::stable_sort(ordered.begin(), firstUnprioritised,
                     [](const PrintLine* a, const PrintLine* b) { return a->priority < b->priority; });
    // Without a prioritised line this is false and the heading leaves its right column empty.
    const bool anyPriority = ordered.begin() != firstUnprioritised;

    t.bold(true)
        .columns(QStringLiteral("QTY  ITEM DETAILS"), anyPriority ? QStringLiteral("PRIORITY") : QString())
        .bold(false);
    t.rule();

    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const PrintLine& line = *ordered.at(i);
        if (i > 0)
            t.feed();
        // Named because the view passed to columns() points into it. It is built for a priority of
        // 0 too, but then an empty view is passed in its place.
        const Pieces priority{u"#", Digits(line.priority)};
        t.bold(true)
            .columns(Pieces{Digits(line.quantity), u"x  ", line.name},
                     line.priority >= 1 ? QStringView(priority) : QStringView())
            .bold(false);
        if (hasText(line.variant))
            t.line(Pieces{u" [Var] ", *line.variant});
        for (const QString& modifier : line.modifiers)
            t.line(Pieces{u" + ", modifier});
        // Trimmed as a view on the stored note, so no copy is made; a note of blanks prints
        // nothing.
        if (settings.showItemRemarks && line.note) {
            if (const QStringView note = QStringView(*line.note).trimmed(); !note.isEmpty())
                t.bold(true).line(Pieces{u" * ", note}).bold(false);
        }
    }
    t.rule();

    if (settings.showKotRemarks) {
        if (const auto note = trimmedText(orderNote))
            t.bold(true).line(QStringLiteral("REMARKS:")).bold(false).size(1).line(*note).size(0).feed();
    }
    if (settings.footerEnabled) {
        if (const auto footer = trimmedText(settings.footerText))
            t.center().line(*footer);
    }
    t.finish(settings.autoCut, settings.feedLines);
    return t.bytes();
}

QByteArray buildQrTicket(const std::optional<QString>& restaurantName, const KotSettings& settings,
                         const QString& tableName, const QString& link) {
    Ticket t(settings.columns());
    t.init();
    if (const auto name = trimmedText(restaurantName))
        t.center().bold(true).line(name->toUpper()).bold(false).feed();
    t.center().bold(true).size(2).line(tableName).size(0).bold(false).feed();
    // KotSettings gives 32 or 48 columns, so the symbol is drawn for 384 or 576 dots, 12 per
    // column in both cases.
    t.center().raster(qrBitmap(link, t.width() < 42 ? 384 : 576)).feed();
    t.center().bold(true).line(QStringLiteral("Scan to order from your table")).bold(false);
    t.line(QStringLiteral("Open your phone's camera and tap the link"));
    t.feed().line(QStringLiteral("Powered by Kelvane"));
    t.finish(settings.autoCut, settings.feedLines);
    return t.bytes();
}

// Works out the size of one module in dots, then fills the square row by row, true meaning black.
DotRows qrBitmap(const QString& text, int dots) {
    const QByteArray utf8 = text.toUtf8();
    const std::vector<std::uint8_t> data(utf8.begin(), utf8.end());
    // Declared outside the try block because it is used after it; the optional lets it start
    // without a symbol.
    std::optional<qrcodegen::QrCode> code;
    try {
        // Level M exactly: no boosting to a higher level at the same version.
        code.emplace(qrcodegen::QrCode::encodeSegments(
            {qrcodegen::QrSegment::makeBytes(data)}, qrcodegen::QrCode::Ecc::MEDIUM,
            qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, false));
    } catch (const qrcodegen::data_too_long&) {
        return {};
    }

    const int n = code->getSize();
    // The 8 is the quiet zone of 4 modules on both sides. For n = 29 and 576 dots, 529.92 / 37
    // rounds down to 14 dots a module. The minimum of 3 wins when the division gives less.
    const int scale = std::max(int(std::floor(dots * 0.92 / (n + 8))), 3);
    // Rounded up to a multiple of 8, so a row fills whole bytes: 37 * 14 = 518 becomes 520. The
    // added dots stay white at the right and bottom edges.
    const int side = ((n + 8) * scale + 7) / 8 * 8;

    // Dot rows of one module row are identical, so they share one list.
    const QList<bool> white(side, false);
    DotRows rows;
    rows.reserve(side);
    for (int y = 0; y < side; ++y) {
        // The first 4 * scale rows give a negative module and those past the symbol give n or
        // more; both are the white margin.
        const int moduleY = y / scale - 4;
        if (moduleY < 0 || moduleY >= n) {
            rows.append(white);
            continue;
        }
        // The first dot row of a module row has y % scale == 0 and is built below, so the last row
        // appended always belongs to the same module row here.
        if (y % scale != 0) {
            rows.append(rows.last());
            continue;
        }
        QList<bool> row(side, false);
        // Fetched once: data() detaches the list, and writing through the pointer avoids repeating
        // that check for each module.
        bool* out = row.data();
        for (int moduleX = 0; moduleX < n; ++moduleX) {
            if (!code->getModule(moduleX, moduleY))
                continue;
            // Shifted by the 4 quiet modules: at 14 dots a module, module 0 covers dots 56 to 69.
            const int x0 = (moduleX + 4) * scale;
            std::fill(out + x0, out + std::min(x0 + scale, side), true);
        }
        rows.append(row);
    }
    return rows;
}
