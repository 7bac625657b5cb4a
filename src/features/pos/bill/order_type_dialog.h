#pragma once

#include "features/pos/order/model/order_type.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

// The "New Order" dialog: the first type as a large card, the others in a row below, in the given
// order (most used first). None when it was closed without a choice.
QCoro::Task<std::optional<PosOrderType>> showOrderTypeDialog(QWidget* context, QList<PosOrderType> types);

// A card of the dialog: the type's icon above its label; a tap chooses the type.
class TypeCard : public QWidget {
    Q_OBJECT

public:
    TypeCard(PosOrderType type, bool large, QWidget* parent = nullptr);

    PosOrderType type() const { return m_type; }

signals:
    void chosen(PosOrderType type);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PosOrderType m_type;
    bool m_large;
    bool m_hover = false;
};
