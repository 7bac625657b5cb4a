#pragma once

#include <QWidget>

class ProviderContainer;

// The bill: the cart's lines, the order target and the send button.
class BillPanel : public QWidget {
    Q_OBJECT
public:
    explicit BillPanel(ProviderContainer& container, QWidget* parent = nullptr);
};
