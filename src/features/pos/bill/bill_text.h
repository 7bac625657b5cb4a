#pragma once

// Small painted texts of the bill panel. All of them draw plain text only: names and notes come from
// the server and from people.

#include "core/theme/theme_color.h"

#include <QFont>
#include <QList>
#include <QWidget>

// One line of text in parts, some bold, cut with an ellipsis when too long.
class RunsText : public QWidget {
    Q_OBJECT

public:
    struct Run {
        QString text;
        bool bold = false;
    };

    RunsText(QFont font, QWidget* parent = nullptr);

    void setRuns(QList<Run> runs);
    QString text() const; // every part, as the line reads uncut

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fontOf(const Run& run) const;

    QFont m_font;
    QList<Run> m_runs;
};

// A small label in a rounded box: outlined on a clear background, or filled with surfaceAlt.
class ActionBox : public QWidget {
    Q_OBJECT

public:
    explicit ActionBox(QWidget* parent = nullptr);

    void setText(const QString& text, bool filled);
    QString text() const { return m_text; }
    bool isFilled() const { return m_filled; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_filled = false;
};
