#pragma once

#include "core/reusable_widget/painted_button.h"
#include "features/pos/order/model/order_type.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

// The "New Order" dialog: the first type as a large card, the others in a row below, in the given
// order (most used first). None when it was closed without a choice.
QCoro::Task<std::optional<PosOrderType>> showOrderTypeDialog(QWidget* context, QList<PosOrderType> types);

// A card of the dialog: the type's icon above its label; a tap chooses the type.
class TypeCard : public PaintedButton {
    Q_OBJECT

public:
    TypeCard(PosOrderType type, bool large, QWidget* parent = nullptr);

    PosOrderType type() const { return m_type; }

signals:
    void chosen(PosOrderType type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PosOrderType m_type;
    bool m_large;
};
