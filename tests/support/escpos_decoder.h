#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads ESC/POS bytes back the way a receipt printer would, so tests can assert on what the paper
// shows instead of on raw bytes. Anything the till has no business sending (a command we do not
// model, a control byte inside text, a command cut short) becomes an explicit event; nothing is
// skipped silently.
//
// Lines end at LF. Alignment is the one in force when the line's first byte came; bold, size,
// underline, inverse and font are those of the first character. A style command in the middle of a
// line marks the line `mixed`. Text bytes 0x20..0x7E are ASCII, 0x80..0xFF are read through code
// page 437, the printer's table at power-up. Long lines are not wrapped at any paper width.
class EscPosDecoder {
public:
    enum class Align { Left, Center, Right };

    struct Line {
        QString text;
        QByteArray raw; // the text bytes as received
        bool bold = false;
        int widthMul = 1;
        int heightMul = 1;
        Align align = Align::Left;
        bool underline = false;
        bool inverse = false;
        int font = 0;           // 0 = font A, 1 = font B (the small one), 2 = font C
        bool mixed = false;     // a style command arrived after the first character
        bool terminated = true; // false: no LF came (flushed by init, cut, image or the end)
    };

    enum class EventKind {
        Init,       // ESC @
        Cut,        // GS V, ESC i, ESC m
        DrawerKick, // ESC p, DLE DC4 1
        Raster,     // GS v 0
        Unknown,    // any other command or control byte, with its bytes
        Truncated,  // a command the input ends inside of, with the bytes that came
    };

    struct Event {
        EventKind kind = EventKind::Unknown;
        int lineIndex = 0;    // lines completed before it: the event sits before lines()[lineIndex]
        qsizetype offset = 0; // of its first byte in the input
        QByteArray bytes;     // the whole command as received

        // Cut
        bool partial = false;
        int feed = 0; // lines fed before the cut (GS V 65/66 n)

        // DrawerKick
        int pin = 2;
        int onMs = 0;
        int offMs = 0;

        // Raster
        int widthDots = 0; // bytes per row times 8
        int heightDots = 0;
        int rasterMode = 0;      // 0 normal, 1 double width, 2 double height, 3 both
        QList<QList<bool>> dots; // heightDots rows of widthDots dots, true = black

        // Unknown: false when the decoder cannot tell the command's length and took only its
        // first two bytes; what follows may then show up as text.
        bool lengthKnown = true;

        bool dot(int x, int y) const;
    };

    explicit EscPosDecoder(const QByteArray& bytes);

    const QList<Line>& decodedLines() const { return m_lines; }
    const QList<Event>& events() const { return m_events; }

    QStringList lines() const; // texts only, in order
    // The first line whose text contains the given text, or nullptr.
    const Line* find(const QString& text) const;
    QList<Event> eventsOf(EventKind kind) const;
    int cutCount() const;
    int kickCount() const;
    int initCount() const;
    // No unknown or truncated events.
    bool clean() const;

    // Lines and events in input order, one readable entry each, for compact expectations and
    // failure messages:
    //   "C bold 2x2|TOTAL|"  "L|Item   2.00|"  "R fontB open|LAN|"
    //   "@init"  "cut full"  "cut partial feed 3"  "kick pin 2 on 100 off 200"
    //   "raster 16x2 mode 0"  "unknown 1b 74 10"  "truncated 1d 21"
    QStringList describe() const;
    QString dump() const { return describe().join(QLatin1Char('\n')); }

private:
    struct Style {
        bool bold = false;
        int widthMul = 1;
        int heightMul = 1;
        Align align = Align::Left;
        bool underline = false;
        bool inverse = false;
        int font = 0;
    };

    void decode();
    bool decodeEsc();
    bool decodeGs();
    bool decodeFs();
    bool decodeDle();
    void decodeRaster();

    bool need(qsizetype count); // true when count bytes from m_pos exist, else a Truncated event
    quint8 at(qsizetype index) const { return quint8(m_in.at(index)); }
    void styleChanged();
    void openLine();
    void appendText(quint8 byte);
    void endLine(bool terminated);
    void flushOpenLine();
    Event& addEvent(EventKind kind, qsizetype length);
    void addUnknown(qsizetype length, bool lengthKnown = true);

    QByteArray m_in;
    qsizetype m_pos = 0;
    Style m_style;
    Line m_open;
    bool m_lineOpen = false;
    QList<Line> m_lines;
    QList<Event> m_events;
};
