/*
 * Turns layout calls into printer command bytes and marks finished tickets with a device label.
 * The chained calls append to one byte buffer in the order they are made, so a setting such as
 * bold or size must come before the text it is meant for. Text passes through wrapInto, which
 * hands out ranges of it, and then appendText, which turns each code unit into one byte.
 * stampDevice works later on the bytes alone and finds its place by scanning for the last cut.
 */
#include "features/printing/model/ticket_builder.h"

#include <algorithm>

namespace {

constexpr char kLf = 10;
constexpr quint8 kEsc = 27;
constexpr quint8 kGs = 29;
constexpr char kReplacement = '?';
// Room for a long kitchen ticket at once, so its bytes are not copied again as they grow.
constexpr qsizetype kTicketFirstRoom = 4096;

char printable(char16_t unit) {
    // Control characters would reach the printer as commands (cut, reset, drawer kick).
    if (unit < 32 || unit >= 127)
        return kReplacement;
    return char(unit);
}

// Calls piece(start, length) for each piece. Every piece is a contiguous run of the text: a line only
// ever grows by the single space and the word that follow it.
template <class Emit> void wrapInto(QStringView text, int limit, Emit&& piece) {
    // A limit of 0 or less would keep the hard-cut loop below from ever finishing, since it
    // shortens the word by limit each time.
    limit = std::max(limit, 1);
    const qsizetype size = text.size();
    if (size <= limit) {
        piece(0, size);
        return;
    }
    qsizetype currentStart = 0;
    qsizetype currentLength = 0;
    qsizetype wordStart = 0;
    // With limit 7, "aaa bbb cc" first joins to "aaa bbb" (3 + 1 + 3 = 7); adding "cc" would make
    // 10, so (0, 7) goes out and (8, 2) follows after the loop.
    while (wordStart <= size) {
        qsizetype wordEnd = text.indexOf(u' ', wordStart);
        if (wordEnd < 0)
            wordEnd = size;
        const qsizetype wordLength = wordEnd - wordStart;

        qsizetype candidateStart = wordStart;
        qsizetype candidateLength = wordLength;
        if (currentLength > 0) {
            if (currentLength + 1 + wordLength > limit) {
                piece(currentStart, currentLength);
            } else {
                candidateStart = currentStart;
                candidateLength = currentLength + 1 + wordLength;
            }
        }
        // A word of 10 at limit 4 gives two pieces of 4 here; the 2 left over stay open as the
        // current line, so the next word can still join them.
        while (candidateLength > limit) {
            piece(candidateStart, qsizetype(limit));
            candidateStart += limit;
            candidateLength -= limit;
        }
        currentStart = candidateStart;
        currentLength = candidateLength;
        wordStart = wordEnd + 1;
    }
    if (currentLength > 0)
        piece(currentStart, currentLength);
}

bool isRasterAt(const QByteArray& bytes, qsizetype i) {
    return i + 2 < bytes.size() && quint8(bytes[i]) == kGs && bytes[i + 1] == 'v' && bytes[i + 2] == '0';
}

// The length of the GS v 0 block at i as its header states it; a header cut short runs to the end.
qsizetype rasterLength(const QByteArray& bytes, qsizetype i) {
    constexpr qsizetype kHeader = 8;
    if (i + kHeader > bytes.size())
        return bytes.size() - i;
    const auto at = [&](qsizetype k) { return qsizetype(quint8(bytes[i + k])); };
    // Both counts are stored low byte first: 48 and 0 with 44 and 1 mean 48 bytes by 300 rows, so
    // the block is 8 + 14400 = 14408 bytes, or less when the data ends sooner.
    const qsizetype bytesPerRow = at(4) | (at(5) << 8);
    const qsizetype rows = at(6) | (at(7) << 8);
    return std::min(kHeader + bytesPerRow * rows, bytes.size() - i);
}

} // namespace

Ticket::Ticket(int width) : m_width(width) {
    m_bytes.reserve(kTicketFirstRoom);
}

Ticket& Ticket::_add(std::initializer_list<quint8> values) {
    for (quint8 value : values)
        m_bytes.append(char(value));
    return *this;
}

Ticket& Ticket::init() {
    return _add({kEsc, '@'});
}

Ticket& Ticket::left() {
    return _add({kEsc, 'a', 0});
}

Ticket& Ticket::center() {
    return _add({kEsc, 'a', 1});
}

Ticket& Ticket::right() {
    return _add({kEsc, 'a', 2});
}

Ticket& Ticket::bold(bool on) {
    return _add({kEsc, 'E', quint8(on ? 1 : 0)});
}

// The scale must change together with the printer's size, because usable() divides by it: a width
// of 42 wraps at 21 after size(2).
Ticket& Ticket::size(int n) {
    if (n == 2) {
        m_scale = 2;
        return _add({kGs, '!', 0x11});
    }
    m_scale = 1;
    return _add({kGs, '!', quint8(n == 1 ? 0x01 : 0x00)});
}

void Ticket::appendText(QStringView text) {
    const qsizetype start = m_bytes.size();
    m_bytes.resize(start + text.size());
    char* out = m_bytes.data() + start;
    for (const QChar c : text)
        *out++ = printable(c.unicode());
}

Ticket& Ticket::line(QStringView text) {
    if (text.isEmpty()) {
        m_bytes.append(kLf);
        return *this;
    }
    wrapInto(text, usable(), [&](qsizetype start, qsizetype length) {
        appendText(text.mid(start, length));
        m_bytes.append(kLf);
    });
    return *this;
}

Ticket& Ticket::columns(QStringView left, QStringView right) {
    const int width = usable();
    // The floor of 8 keeps a workable wrap limit when the right text takes nearly the whole width
    // or more.
    const int limit = std::max(width - int(right.size()), 8);
    const QStringView leftView(left);
    qsizetype lastStart = 0;
    qsizetype lastLength = 0;
    bool any = false;
    // Each piece is held back until the next one arrives, because only the last shares its line
    // with the right text; the earlier ones are written with a line feed of their own.
    wrapInto(leftView, limit, [&](qsizetype start, qsizetype length) {
        if (any) {
            appendText(leftView.mid(lastStart, lastLength));
            m_bytes.append(kLf);
        }
        lastStart = start;
        lastLength = length;
        any = true;
    });
    // A left text of nothing but spaces wraps to no piece; the right text (an amount) still prints.
    const QStringView last = leftView.mid(lastStart, any ? lastLength : 0);
    // At width 32, a last piece of 10 and a right text of 5 get 17 spaces.
    const qsizetype spaces = std::max<qsizetype>(width - last.size() - right.size(), 1);
    appendText(last);
    m_bytes.append(spaces, ' ');
    appendText(right);
    m_bytes.append(kLf);
    return *this;
}

Ticket& Ticket::rule(const QString& character) {
    return line(character.repeated(usable()));
}

Ticket& Ticket::feed(int count) {
    if (count > 0)
        m_bytes.append(count, kLf);
    return *this;
}

Ticket& Ticket::finish(bool cut, int feedLines) {
    feed(std::clamp(feedLines, 0, kMaxFeedLines) + 3);
    if (cut)
        _add({kGs, 'V', 0});
    return *this;
}

Ticket& Ticket::raster(const DotRows& rows) {
    if (rows.isEmpty())
        return *this;
    qsizetype widest = 0;
    for (const QList<bool>& row : rows)
        widest = std::max(widest, row.size());
    // Rounds up to whole bytes, so 9 dots take 2; rows shorter than the widest keep zero bits,
    // white, on their right.
    const qsizetype bytesPerRow = (widest + 7) / 8;
    const qsizetype rowCount = rows.size();
    _add({kGs, 'v', '0', 0, quint8(bytesPerRow & 0xFF), quint8((bytesPerRow >> 8) & 0xFF),
          quint8(rowCount & 0xFF), quint8((rowCount >> 8) & 0xFF)});

    const qsizetype start = m_bytes.size();
    m_bytes.resize(start + bytesPerRow * rowCount, '\0');
    auto* out = reinterpret_cast<quint8*>(m_bytes.data() + start);
    for (const QList<bool>& row : rows) {
        const bool* dots = row.constData();
        const qsizetype count = row.size();
        for (qsizetype x = 0; x < count; ++x) {
            // The leftmost dot is the highest bit: x = 10 sets 0x20 in the row's second byte.
            if (dots[x])
                out[x >> 3] |= quint8(0x80 >> (x & 7));
        }
        out += bytesPerRow;
    }
    return *this;
}

QStringList Ticket::_wrap(const QString& text, int limit) {
    QStringList pieces;
    wrapInto(text, limit, [&](qsizetype start, qsizetype length) { pieces.append(text.mid(start, length)); });
    return pieces;
}

QByteArray stampDevice(const QByteArray& bytes, const QString& label) {
    QByteArray text;
    for (const QChar c : label.trimmed()) {
        if (c.unicode() >= 32 && c.unicode() <= 126)
            text.append(char(c.unicode()));
    }
    if (text.isEmpty())
        return bytes;

    // The 12 is three commands of 3 bytes, the line feed and the 2-byte reset. The lengths are
    // given because a zero byte inside a literal would otherwise end it.
    QByteArray stamp;
    stamp.reserve(text.size() + 12);
    stamp.append("\x1b\x4d\x01", 3); // ESC M 1: the small font
    stamp.append("\x1b\x45\x00", 3); // bold off
    stamp.append("\x1b\x61\x02", 3); // right
    stamp.append(text);
    stamp.append(kLf);
    stamp.append("\x1b\x40", 2); // reset before the cut

    qsizetype lastCut = -1;
    for (qsizetype i = 0; i + 1 < bytes.size();) {
        if (isRasterAt(bytes, i)) {
            i += rasterLength(bytes, i);
            continue;
        }
        if (quint8(bytes[i]) == kGs && bytes[i + 1] == 'V')
            lastCut = i;
        ++i;
    }
    if (lastCut < 0)
        return bytes + stamp;
    QByteArray result;
    result.reserve(bytes.size() + stamp.size());
    result.append(bytes.constData(), lastCut)
        .append(stamp)
        .append(bytes.constData() + lastCut, bytes.size() - lastCut);
    return result;
}
