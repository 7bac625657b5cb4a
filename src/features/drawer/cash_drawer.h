#pragma once

#include "features/drawer/model/active_drawer.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class ProviderContainer;
class QVBoxLayout;
namespace drawer_parts {
struct Header;
}

// The cashier's view of the drawer shift: what the drawer should hold, the four drawer actions, the
// shift's day book and the latest closed shifts; with no shift open, the card that opens one.
class CashDrawerPanel : public QWidget {
    Q_OBJECT

public:
    explicit CashDrawerPanel(ProviderContainer& container, QWidget* parent = nullptr);
    ~CashDrawerPanel() override;

private:
    enum class Shown { nothing, spinner, failure, closed, open };

    void refresh();
    void showBody(QWidget* body);
    QWidget* failure(const std::exception_ptr& error);
    QWidget* openShift(const ActiveDrawer& shift, const QString& currency, bool canClose);

    ProviderContainer& m_container;
    std::unique_ptr<drawer_parts::Header> m_header;
    QVBoxLayout* m_bodyHolder;
    QWidget* m_body = nullptr;
    Shown m_shown = Shown::nothing;
    std::shared_ptr<const DrawerNow> m_shownValue;
    std::exception_ptr m_shownError;
    QString m_shownCurrency;
    bool m_shownCanOpen = false;
};

// Asks the server again for the current drawer, its day book and the latest closed shifts, then slides
// the panel in; completes when it closes.
QCoro::Task<> showCashDrawer(QWidget* context, ProviderContainer& container);

// The open-drawer flow behind "Open drawer": the counted float on the amount dialog, then the open
// request. A second flow while one runs ends at once. `card` is the screen part that asked: once it
// has gone the amount is not sent.
QCoro::Task<> showOpenDrawer(QWidget* card, ProviderContainer& container, SuggestedFloat suggested);
