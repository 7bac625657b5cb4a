#pragma once

// Every ticket is composed here into plain ESC/POS bytes and travels only as those bytes from then on.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

// Rows of dots for Ticket::raster, each left to right; true is a black dot.
using DotRows = QList<QList<bool>>;

// Builds one ticket. Text goes out as 7-bit bytes: every UTF-16 code unit from 128 up, and every control
// character (0..31, 127), prints as "?", so text handed in can never steer the printer. Lengths for
// wrapping and padding count UTF-16 code units, so they agree with what is printed.
class Ticket {
public:
    explicit Ticket(int width);

    int width() const { return m_width; }

    Ticket& init();   // ESC @
    Ticket& left();   // ESC a 0
    Ticket& center(); // ESC a 1
    Ticket& right();  // ESC a 2
    Ticket& bold(bool on);
    // 2: double width and height, halving the usable width; 1: double height only; else normal.
    Ticket& size(int n);
    // The text wrapped to the usable width, each piece ending in LF; an empty text is one LF.
    Ticket& line(QStringView text);
    // The left text wrapped, its last piece padded so that the right text ends at the usable width.
    Ticket& columns(QStringView left, QStringView right);
    Ticket& rule(const QString& character = QStringLiteral("-"));
    Ticket& feed(int count = 1);
    // The last call of every layout: feedLines (held to 0..kMaxFeedLines) + 3 line feeds, then a full
    // cut when asked.
    Ticket& finish(bool cut, int feedLines);
    static constexpr int kMaxFeedLines = 50;
    // GS v 0 raster image; nothing for no rows.
    Ticket& raster(const DotRows& rows);

    // Exactly the bytes made so far, without the room kept for more.
    QByteArray bytes() const { return QByteArray(m_bytes.constData(), m_bytes.size()); }

    // Raw command bytes, for commands the builder has no name for.
    Ticket& _add(std::initializer_list<quint8> values);

    // Greedy wrap on single spaces at limit code units; over-long words are hard-cut.
    static QStringList _wrap(const QString& text, int limit);

private:
    int usable() const { return m_width / m_scale; }
    void appendText(QStringView text);

    int m_width;
    int m_scale = 1;
    QByteArray m_bytes;
};

// A copy of finished ticket bytes with a small right-aligned label ("LAN", "HUB") printed just before
// the last cut, or at the end when there is none. Raster images are skipped by their stated length,
// so image data that happens to look like a cut is never split.
QByteArray stampDevice(const QByteArray& bytes, const QString& label);
