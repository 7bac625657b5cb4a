#pragma once

// Every closed shift, 25 at a time, with a filter by outcome; a row opens its day book.

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QScrollArea;
class QVBoxLayout;
class ShiftHistoryPager;

class DrawerHistoryPanel : public QWidget {
    Q_OBJECT

public:
    explicit DrawerHistoryPanel(ProviderContainer& container, QWidget* parent = nullptr);

    ShiftHistoryPager* pager() const { return m_pager; }
    QScrollArea* list() const { return m_scroll; }

private:
    void refresh();

    ProviderContainer& m_container;
    ShiftHistoryPager* m_pager;
    QWidget* m_chips = nullptr;
    QVBoxLayout* m_bodyHolder = nullptr;
    QWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QString m_shape;
};

QCoro::Task<> showDrawerHistory(QWidget* context, ProviderContainer& container);
