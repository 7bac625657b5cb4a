#pragma once

// The status of a line as a small pill: the status's icon and label in its colour, and a chevron
// that tells the cashier the row opens a choice of status.

#include "features/tables/model/item_status.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QWidget;

// The colour of a status in the theme that `context` paints with.
QColor statusColorFor(const QWidget* context, const QString& status);

// No tap action of its own: mouse events pass through to the row it sits in.
class StatusPill : public QWidget {
    Q_OBJECT

public:
    explicit StatusPill(const QString& status, QWidget* parent = nullptr);

    const QString& status() const { return m_status; }
    void setStatus(const QString& status);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_status;
};
