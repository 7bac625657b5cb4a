#pragma once

#include "features/printing/model/print_log.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

// Shows the print log in a panel from the right edge (55 % of the window, 520 to 900 wide) over a
// dimmed window that a tap does not close; completes when the panel is closed.
QCoro::Task<void> showPrintLog(QWidget* context);

// The panel's body: a header with "Copy", "Clear" and "Close", then the entries, newest first.
class PrintLogPanel : public QWidget {
    Q_OBJECT

public:
    explicit PrintLogPanel(ProviderContainer& container, QWidget* parent = nullptr);

    // 55 % of the window's width, kept within 520 and 900.
    static int widthFor(int windowWidth);
    // Whether a message is drawn in the error colour.
    static bool looksLikeAFailure(const QString& message);

private:
    void show(const QList<PrintLogEntry>& entries);

    ProviderContainer& m_container;
    QPushButton* m_copy = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
};
