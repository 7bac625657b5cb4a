#pragma once

#include <QWidget>

class BillLines;
class ProviderContainer;

// The bill: the cart's lines, the order target and the send button. It keeps no business data of its
// own; every change goes through the cart's and the target's operations.
class BillPanel : public QWidget {
    Q_OBJECT
public:
    explicit BillPanel(ProviderContainer& container, QWidget* parent = nullptr);

    BillLines* lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BillLines* m_lines;
};
