/*
 * Turns a byte stream of ESC/POS printer commands into a list of text lines and a list of events,
 * so that output can be checked without a printer. The constructor runs the whole decode; the
 * query methods then only read its results. One cursor, m_pos, walks the input, and a handler
 * chosen by the lead byte checks the length through need() before it reads parameters. Style
 * commands change the style in force, which a line copies when its first character arrives. Events
 * store how many lines were finished before them, and describe() uses that to merge both lists
 * back into one sequence.
 */
#include "support/escpos_decoder.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

constexpr quint8 kLf = 0x0A;
constexpr quint8 kDle = 0x10;
constexpr quint8 kEsc = 0x1B;
constexpr quint8 kFs = 0x1C;
constexpr quint8 kGs = 0x1D;

// Code page 437, bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Parameter counts of the ESC, GS and FS commands we recognise but do not model, so that an unknown
// event holds the whole command and its parameters are not read as text. The commands listed at
// position n take n parameter bytes; -1: not listed.
int paramCount(quint8 c, std::initializer_list<const char*> byCount) {
    // The count is the position in the list, so empty strings are needed as placeholders: in the
    // ESC table they keep "W" at position 8.
    int count = 0;
    for (const char* commands : byCount) {
        // strchr also matches the terminating NUL, so without the zero test a command byte of 0
        // would be found in the first string and reported as taking no parameters.
        if (c != 0 && std::strchr(commands, c))
            return count;
        ++count;
    }
    return -1;
}

// For example, '2' gives 0, 't' gives 1, '$' gives 2 and 'W' gives 8. Commands with a case of
// their own in decodeEsc() never get here.
int escParamCount(quint8 c) {
    return paramCount(c, {"2<LSv", " %3=?GJRTUVdertu{", "$\\c", "", "", "", "", "", "W"});
}
int gsParamCount(quint8 c) {
    return paramCount(c, {":", "EHIabfhrw/", "LPW\\", "^"});
}
int fsParamCount(quint8 c) {
    return paramCount(c, {".&", "!-CW", "pS"});
}

// Accepts n and its ASCII digit form ('0' + n), as ESC/POS does, for n in 0..max.
int digitParam(quint8 n, int max) {
    // The raw value is tried first. With max 2, both 1 and '1' (49) give 1, while 3 and '3' give
    // -1, which callers take as an unsupported parameter.
    if (n <= max)
        return n;
    if (n >= '0' && n <= '0' + max)
        return n - '0';
    return -1;
}

// Keeps failure output short: 20 bytes are shown as the first 16 in hex followed by " ... (20
// bytes)".
QString hexOf(const QByteArray& bytes) {
    constexpr qsizetype kShown = 16;
    QString hex = QString::fromLatin1(bytes.left(kShown).toHex(' '));
    if (bytes.size() > kShown)
        hex += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return hex;
}

} // namespace

// Coordinates outside the image read as a blank dot, so a caller may probe past the edges; an
// event without dots gives false everywhere.
bool EscPosDecoder::Event::dot(int x, int y) const {
    if (y < 0 || y >= dots.size() || x < 0 || x >= dots.at(y).size())
        return false;
    return dots.at(y).at(x);
}

EscPosDecoder::EscPosDecoder(const QByteArray& bytes) : m_in(bytes) {
    decode();
}

// Each pass either moves m_pos forward by at least one byte or ends the loop, which is what
// guarantees termination. A new handler must keep to that: consume through addEvent() or
// addUnknown(), advance m_pos itself, or return false after need() has failed.
void EscPosDecoder::decode() {
    while (m_pos < m_in.size()) {
        const quint8 b = at(m_pos);
        bool consumed = true;
        switch (b) {
        case kLf:
            endLine(true);
            ++m_pos;
            break;
        case kEsc:
            consumed = decodeEsc();
            break;
        case kGs:
            consumed = decodeGs();
            break;
        case kFs:
            consumed = decodeFs();
            break;
        case kDle:
            consumed = decodeDle();
            break;
        default:
            // Control bytes without a handler, such as CR (0x0D) or TAB (0x09), become one-byte
            // unknown events and do not touch the open line. Bytes from 0x80 up count as text.
            if (b < 0x20 || b == 0x7F) {
                addUnknown(1);
            } else {
                appendText(b);
                ++m_pos;
            }
        }
        if (!consumed)
            break; // truncated: the rest is in the event
    }
    // Text after the last LF would otherwise be lost; it is stored as a line that is not
    // terminated.
    flushOpenLine();
}

// Checks that count bytes are left, counted from the command's first byte at m_pos and not from
// the last byte read. On failure it records the whole remainder as one Truncated event and moves
// m_pos to the end, so the caller must return at once without reading or adding anything.
bool EscPosDecoder::need(qsizetype count) {
    if (m_pos + count <= m_in.size())
        return true;
    // Closing the line before lineIndex is taken places the event after the text that preceded it.
    flushOpenLine();
    Event e;
    e.kind = EventKind::Truncated;
    e.offset = m_pos;
    e.bytes = m_in.mid(m_pos);
    e.lineIndex = int(m_lines.size());
    m_events.append(e);
    m_pos = m_in.size();
    return false;
}

bool EscPosDecoder::decodeEsc() {
    if (!need(2))
        return false;
    const quint8 c = at(m_pos + 1);
    switch (c) {
    case '@':
        // The line must be closed before the event is added, so that the event's lineIndex counts
        // it, and it keeps the style it was opened with.
        flushOpenLine();
        addEvent(EventKind::Init, 2);
        m_style = Style{};
        return true;
    case 'a': {
        if (!need(3))
            return false;
        const int n = digitParam(at(m_pos + 2), 2);
        if (n < 0) {
            addUnknown(3);
            return true;
        }
        // Called even if the new value equals the old one: any style command inside an open line
        // marks that line as mixed.
        styleChanged();
        m_style.align = Align(n);
        m_pos += 3;
        return true;
    }
    case 'E':
        if (!need(3))
            return false;
        styleChanged();
        m_style.bold = at(m_pos + 2) & 1;
        m_pos += 3;
        return true;
    case '-': {
        if (!need(3))
            return false;
        const int n = digitParam(at(m_pos + 2), 2);
        if (n < 0) {
            addUnknown(3);
            return true;
        }
        styleChanged();
        m_style.underline = n != 0;
        m_pos += 3;
        return true;
    }
    case '!': {
        if (!need(3))
            return false;
        // One byte sets five attributes together, so a clear bit switches its attribute off. For
        // example, 0x30 gives double height and width, and also ends bold and underline. Inverse
        // and alignment are left alone.
        const quint8 n = at(m_pos + 2);
        styleChanged();
        m_style.font = n & 0x01;
        m_style.bold = n & 0x08;
        m_style.heightMul = (n & 0x10) ? 2 : 1;
        m_style.widthMul = (n & 0x20) ? 2 : 1;
        m_style.underline = n & 0x80;
        m_pos += 3;
        return true;
    }
    case 'M': {
        if (!need(3))
            return false;
        const int n = digitParam(at(m_pos + 2), 2);
        if (n < 0) {
            addUnknown(3);
            return true;
        }
        styleChanged();
        m_style.font = n;
        m_pos += 3;
        return true;
    }
    case 'p': {
        if (!need(5))
            return false;
        const int m = digitParam(at(m_pos + 2), 1);
        if (m < 0) {
            addUnknown(5);
            return true;
        }
        // Both times are read before addEvent(), which moves m_pos past the command. They count in
        // units of 2 ms: the bytes 25 and 250 give 50 ms on and 500 ms off.
        const int on = at(m_pos + 3);
        const int off = at(m_pos + 4);
        Event& e = addEvent(EventKind::DrawerKick, 5);
        e.pin = m == 0 ? 2 : 5;
        e.onMs = on * 2;
        e.offMs = off * 2;
        return true;
    }
    case 'i':
    case 'm':
        flushOpenLine();
        addEvent(EventKind::Cut, 2).partial = true;
        return true;
    case '*': { // bit image: ESC * m nL nH, then nL + nH * 256 columns of 1 or 3 bytes
        if (!need(5))
            return false;
        const quint8 m = at(m_pos + 2);
        // 0 marks a mode whose column size is not known here. The image length then can't be
        // worked out, so only the five header bytes are consumed.
        const int perColumn = (m == 0 || m == 1) ? 1 : (m == 32 || m == 33) ? 3 : 0;
        if (perColumn == 0) {
            addUnknown(5, false);
            return true;
        }
        // With m = 33, nL = 44 and nH = 1 there are 44 + 256 = 300 columns of 3 bytes, so the
        // command is 905 bytes long. The second need() covers the image data, which the first
        // could not know about.
        const qsizetype length = 5 + qsizetype(at(m_pos + 3) + at(m_pos + 4) * 256) * perColumn;
        if (!need(length))
            return false;
        addUnknown(length);
        return true;
    }
    case '(': { // ESC ( X pL pH, then pL + pH * 256 bytes
        if (!need(5))
            return false;
        const qsizetype length = 5 + at(m_pos + 3) + at(m_pos + 4) * 256;
        if (!need(length))
            return false;
        addUnknown(length);
        return true;
    }
    case 'D': { // tab stops, ended by NUL
        const qsizetype end = m_in.indexOf('\0', m_pos + 2);
        // Asks for one byte more than is left, so need() is certain to fail and records the
        // unterminated command as truncated.
        if (end < 0)
            return need(m_in.size() - m_pos + 1);
        addUnknown(end + 1 - m_pos);
        return true;
    }
    default: {
        const int params = escParamCount(c);
        if (params < 0) {
            // Only the two command bytes are consumed. Whatever follows is decoded afresh, so
            // parameters of an unlisted command may show up as text; lengthKnown = false warns of
            // that.
            addUnknown(2, false);
            return true;
        }
        if (!need(2 + params))
            return false;
        addUnknown(2 + params);
        return true;
    }
    }
}

bool EscPosDecoder::decodeGs() {
    if (!need(2))
        return false;
    const quint8 c = at(m_pos + 1);
    switch (c) {
    case '!': {
        if (!need(3))
            return false;
        // The high half holds the width and the low half the height, each stored as the multiplier
        // minus one: 0x21 gives width 3 and height 2. Bits 3 and 7 are ignored.
        const quint8 n = at(m_pos + 2);
        styleChanged();
        m_style.widthMul = ((n >> 4) & 0x07) + 1;
        m_style.heightMul = (n & 0x07) + 1;
        m_pos += 3;
        return true;
    }
    case 'B':
        if (!need(3))
            return false;
        styleChanged();
        m_style.inverse = at(m_pos + 2) & 1;
        m_pos += 3;
        return true;
    case 'V': {
        if (!need(3))
            return false;
        const quint8 m = at(m_pos + 2);
        // These forms are three bytes long; 65 and 66 carry a fourth byte, the feed, which has to
        // be read before addEvent() moves m_pos.
        if (m == 0 || m == 1 || m == '0' || m == '1') {
            flushOpenLine();
            addEvent(EventKind::Cut, 3).partial = (m == 1 || m == '1');
            return true;
        }
        if (m == 65 || m == 66) {
            if (!need(4))
                return false;
            flushOpenLine();
            const int feed = at(m_pos + 3);
            Event& e = addEvent(EventKind::Cut, 4);
            e.partial = m == 66;
            e.feed = feed;
            return true;
        }
        // Recognised only for their length of four bytes. They are stored as unknown, so
        // cutCount() does not include them.
        if (m == 97 || m == 98 || m == 103 || m == 104) {
            if (!need(4))
                return false;
            addUnknown(4);
            return true;
        }
        addUnknown(3);
        return true;
    }
    case 'v':
        if (!need(3))
            return false;
        if (at(m_pos + 2) != '0') {
            addUnknown(2, false);
            return true;
        }
        decodeRaster();
        return true;
    case '(': { // GS ( X pL pH, then pL + pH * 256 bytes (2D codes among them)
        if (!need(5))
            return false;
        const qsizetype length = 5 + at(m_pos + 3) + at(m_pos + 4) * 256;
        if (!need(length))
            return false;
        addUnknown(length);
        return true;
    }
    case 'k': { // bar code: m 0..6 ends with NUL, m 65.. carries a length byte
        if (!need(3))
            return false;
        const quint8 m = at(m_pos + 2);
        // The NUL search starts after m, because m itself may be 0 and would otherwise be taken
        // for the end of the data.
        if (m <= 6) {
            const qsizetype end = m_in.indexOf('\0', m_pos + 3);
            if (end < 0)
                return need(m_in.size() - m_pos + 1);
            addUnknown(end + 1 - m_pos);
            return true;
        }
        if (!need(4))
            return false;
        // With m = 73 and a length byte of 5 the command takes 4 + 5 = 9 bytes.
        const qsizetype length = 4 + at(m_pos + 3);
        if (!need(length))
            return false;
        addUnknown(length);
        return true;
    }
    default: {
        const int params = gsParamCount(c);
        if (params < 0) {
            addUnknown(2, false);
            return true;
        }
        if (!need(2 + params))
            return false;
        addUnknown(2 + params);
        return true;
    }
    }
}

bool EscPosDecoder::decodeFs() {
    if (!need(2))
        return false;
    const int params = fsParamCount(at(m_pos + 1));
    if (params < 0) {
        addUnknown(2, false);
        return true;
    }
    if (!need(2 + params))
        return false;
    addUnknown(2 + params);
    return true;
}

bool EscPosDecoder::decodeDle() {
    if (!need(2))
        return false;
    const quint8 c = at(m_pos + 1);
    if (c == 0x04 || c == 0x05) { // real-time status and request
        if (!need(3))
            return false;
        addUnknown(3);
        return true;
    }
    if (c != 0x14) {
        // Only the DLE is consumed, so the next byte is still decoded in its own right: an LF
        // after it ends the line as usual.
        addUnknown(1);
        return true;
    }
    if (!need(3))
        return false;
    if (at(m_pos + 2) != 1) {
        addUnknown(3, false);
        return true;
    }
    // DLE DC4 1 m t: real-time pulse on pin m, t * 100 ms on and off
    if (!need(5))
        return false;
    const int m = at(m_pos + 3);
    const int t = at(m_pos + 4);
    // For example, m = 1 and t = 2 give pin 5 with 200 ms on and 200 ms off. Like the ESC p pulse,
    // this leaves an open line open.
    Event& e = addEvent(EventKind::DrawerKick, 5);
    e.pin = m == 1 ? 5 : 2;
    e.onMs = t * 100;
    e.offMs = t * 100;
    return true;
}

// GS v 0 m xL xH yL yH, then (xL + xH * 256) * (yL + yH * 256) bytes, row after row, MSB leftmost.
void EscPosDecoder::decodeRaster() {
    if (!need(8))
        return;
    const int mode = digitParam(at(m_pos + 3), 3);
    const int bytesPerRow = at(m_pos + 4) + at(m_pos + 5) * 256;
    const int rows = at(m_pos + 6) + at(m_pos + 7) * 256;
    // Widened before multiplying, since two 16-bit sizes can give a product beyond a 32-bit int.
    // For example, 48 bytes per row and 2 rows make 8 + 96 = 104 bytes and an image 384 dots wide.
    const qsizetype length = 8 + qsizetype(bytesPerRow) * rows;
    if (!need(length))
        return;
    // Tested only once the full length is known to be present, so that an unsupported mode still
    // swallows its image data instead of having it decoded as text and commands.
    if (mode < 0) {
        addUnknown(length);
        return;
    }
    flushOpenLine();
    // The start of the data is saved first because addEvent() moves m_pos past the whole image.
    const qsizetype data = m_pos + 8;
    Event& e = addEvent(EventKind::Raster, length);
    e.rasterMode = mode;
    e.widthDots = bytesPerRow * 8;
    e.heightDots = rows;
    e.dots.reserve(rows);
    for (int y = 0; y < rows; ++y) {
        QList<bool> row(e.widthDots, false);
        for (int j = 0; j < bytesPerRow; ++j) {
            const quint8 byte = quint8(m_in.at(data + qsizetype(y) * bytesPerRow + j));
            // The mask starts at the top bit, so a byte of 0x81 sets the first and the last of its
            // eight dots.
            for (int k = 0; k < 8; ++k)
                row[8 * j + k] = byte & (0x80 >> k);
        }
        e.dots.append(row);
    }
}

// The open line keeps the style of its first character; this flag tells a reader that the style
// may not hold for the rest. With no open line there is nothing to mark, and the next line simply
// starts in the new style.
void EscPosDecoder::styleChanged() {
    if (m_lineOpen)
        m_open.mixed = true;
}

void EscPosDecoder::openLine() {
    m_open = Line{};
    m_open.bold = m_style.bold;
    m_open.widthMul = m_style.widthMul;
    m_open.heightMul = m_style.heightMul;
    m_open.align = m_style.align;
    m_open.underline = m_style.underline;
    m_open.inverse = m_style.inverse;
    m_open.font = m_style.font;
    m_lineOpen = true;
}

void EscPosDecoder::appendText(quint8 byte) {
    if (!m_lineOpen)
        openLine();
    // Each byte adds one entry to raw and one UTF-16 unit to text, so an index into one also fits
    // the other. The mapping is fixed to code page 437: 0x82 becomes U+00E9.
    m_open.raw.append(char(byte));
    m_open.text.append(byte < 0x80 ? QChar(byte) : QChar(kCp437High[byte - 0x80]));
}

void EscPosDecoder::endLine(bool terminated) {
    // Two LFs in a row therefore yield an empty line, as on paper. flushOpenLine() calls in here
    // only when a line is open, so a cut or reset adds no empty line of its own.
    if (!m_lineOpen)
        openLine(); // an empty line, in the style in force
    m_open.terminated = terminated;
    m_lines.append(m_open);
    m_lineOpen = false;
}

void EscPosDecoder::flushOpenLine() {
    if (m_lineOpen)
        endLine(false);
}

// Takes length bytes from m_pos as the event and moves past them, so callers must have checked the
// length and read their parameters already. The returned reference points into m_events and is
// valid only until the next event is appended.
EscPosDecoder::Event& EscPosDecoder::addEvent(EventKind kind, qsizetype length) {
    Event e;
    e.kind = kind;
    e.offset = m_pos;
    e.bytes = m_in.mid(m_pos, length);
    e.lineIndex = int(m_lines.size());
    m_pos += length;
    m_events.append(e);
    return m_events.last();
}

// The open line is not closed, so text on both sides of the command stays one line. As lineIndex
// counts finished lines only, describe() prints such an event before the line it occurred in.
void EscPosDecoder::addUnknown(qsizetype length, bool lengthKnown) {
    addEvent(EventKind::Unknown, length).lengthKnown = lengthKnown;
}

QStringList EscPosDecoder::lines() const {
    QStringList texts;
    texts.reserve(m_lines.size());
    for (const Line& line : m_lines)
        texts.append(line.text);
    return texts;
}

// Returns the first line that contains the text, or null if there is none; an empty text matches
// the first line. The pointer refers to the decoder's own list and must not outlive it.
const EscPosDecoder::Line* EscPosDecoder::find(const QString& text) const {
    for (const Line& line : m_lines) {
        if (line.text.contains(text))
            return &line;
    }
    return nullptr;
}

QList<EscPosDecoder::Event> EscPosDecoder::eventsOf(EventKind kind) const {
    QList<Event> found;
    for (const Event& e : m_events) {
        if (e.kind == kind)
            found.append(e);
    }
    return found;
}

int EscPosDecoder::cutCount() const {
    return int(eventsOf(EventKind::Cut).size());
}
int EscPosDecoder::kickCount() const {
    return int(eventsOf(EventKind::DrawerKick).size());
}
int EscPosDecoder::initCount() const {
    return int(eventsOf(EventKind::Init).size());
}

// Recognised but unmodelled commands count too: a single ESC t makes this false, although its
// length is known.
bool EscPosDecoder::clean() const {
    return eventsOf(EventKind::Unknown).isEmpty() && eventsOf(EventKind::Truncated).isEmpty();
}

QStringList EscPosDecoder::describe() const {
    // Attributes at their default are left out. A centred, bold, double-size line reads "C bold
    // 2x2|TOTAL|", with "open" added before the first bar if no LF ended it. The first letter is
    // picked by the numeric value of the alignment, so those values must stay 0, 1 and 2 in the
    // order left, centre, right.
    const auto lineText = [](const Line& line) {
        QStringList parts{QString(QLatin1Char("LCR"[int(line.align)]))};
        if (line.bold)
            parts << QStringLiteral("bold");
        if (line.widthMul != 1 || line.heightMul != 1)
            parts << QStringLiteral("%1x%2").arg(line.widthMul).arg(line.heightMul);
        if (line.underline)
            parts << QStringLiteral("underline");
        if (line.inverse)
            parts << QStringLiteral("inverse");
        if (line.font != 0)
            parts << (line.font == 1 ? QStringLiteral("fontB") : QStringLiteral("fontC"));
        if (line.mixed)
            parts << QStringLiteral("mixed");
        if (!line.terminated)
            parts << QStringLiteral("open");
        return parts.join(QLatin1Char(' ')) + QLatin1Char('|') + line.text + QLatin1Char('|');
    };
    const auto eventText = [](const Event& e) {
        switch (e.kind) {
        case EventKind::Init:
            return QStringLiteral("@init");
        case EventKind::Cut:
            return QStringLiteral("cut ") + (e.partial ? QStringLiteral("partial") : QStringLiteral("full")) +
                   (e.feed > 0 ? QStringLiteral(" feed %1").arg(e.feed) : QString());
        case EventKind::DrawerKick:
            return QStringLiteral("kick pin %1 on %2 off %3").arg(e.pin).arg(e.onMs).arg(e.offMs);
        case EventKind::Raster:
            return QStringLiteral("raster %1x%2 mode %3")
                .arg(e.widthDots)
                .arg(e.heightDots)
                .arg(e.rasterMode);
        case EventKind::Unknown:
            return QStringLiteral("unknown ") + hexOf(e.bytes) +
                   (e.lengthKnown ? QString() : QStringLiteral(" (length unknown)"));
        case EventKind::Truncated:
            return QStringLiteral("truncated ") + hexOf(e.bytes);
        }
        return QString();
    };

    QStringList out;
    qsizetype next = 0;
    for (const Event& e : m_events) {
        for (; next < e.lineIndex; ++next)
            out << lineText(m_lines.at(next));
        out << eventText(e);
    }
    for (; next < m_lines.size(); ++next)
        out << lineText(m_lines.at(next));
    return out;
}
