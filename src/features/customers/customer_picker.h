#pragma once

#include "core/state/async_value.h"
#include "features/customers/model/pos_customer.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class PendingTimer;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class StateBinding;

// The wait after the last key before the list searches what was typed.
inline constexpr std::chrono::milliseconds kCustomerSearchDebounce{300};

// The "Who is paying?" dialog: a search box over the customers it finds; a tap on a row closes it
// with that customer. It starts with everyone (at most 30).
class CustomerPicker : public QWidget {
    Q_OBJECT

public:
    explicit CustomerPicker(ProviderContainer& container, QWidget* parent = nullptr);
    ~CustomerPicker() override;

    // The query the list shows, as typed.
    const QString& query() const { return m_query; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _onTyped(const QString& text);
    void setQuery(const QString& query);
    void showResult(const AsyncValue<QList<PosCustomer>>& result);
    void showMessage(const QString& text);

    ProviderContainer& m_container;
    QString m_query;
    std::unique_ptr<PendingTimer> m_pending;
    StateBinding* m_binding = nullptr;
    QLabel* m_title;
    QLineEdit* m_search;
    QWidget* m_spinner;
    QLabel* m_message;
    QScrollArea* m_list;
    QWidget* m_body;
    QVBoxLayout* m_rows;
};

// Opens the picker over the screen that holds `context`; gives the chosen customer, or none when it
// was closed without a choice.
QCoro::Task<std::optional<PosCustomer>> pickCustomer(QWidget* context, ProviderContainer& container);
