#pragma once

#include <QWidget>

// A hairline in the theme's divider role, 1 px across; along it, it takes what the layout gives, or a
// fixed length (the short upright line between groups of the top bar).
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setLength(int length);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};
