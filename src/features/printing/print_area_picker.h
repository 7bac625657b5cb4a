#pragma once

#include "features/printing/model/print_service.h"
#include "features/printing/model/printers.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ProviderContainer;
class QLabel;

// Prints whatever the caller prints on the printers of one print area, and answers its outcome.
using PrintToArea = std::function<QCoro::Task<PrintOutcome>(QList<PosPrinter>)>;

// The enabled printers of one print area ("Unassigned" for those without one), in the list's order.
struct PrintAreaGroup {
    QString name;
    QList<PosPrinter> printers;
    bool operator==(const PrintAreaGroup&) const = default;
};

// A grid of the restaurant's print areas: a tap prints to every printer of that area, one area at a
// time. A tile stays marked once its area printed (a queued ticket counts), and can print again.
class PrintAreaPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 10;
    static constexpr int kTileHeight = 112;

    PrintAreaPicker(ProviderContainer& container, PrintToArea print, QWidget* parent = nullptr);

    // Grouped by trimmed area name; "counter" (any case) first, then by name, code unit by code unit.
    static QList<PrintAreaGroup> _areas(const QList<PosPrinter>& printers);

    std::optional<QString> busyArea() const { return m_busy; }
    const QSet<QString>& printedAreas() const { return m_printed; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild(const QList<PosPrinter>& printers);
    void refreshTiles();
    void layoutTiles();
    QCoro::Task<void> _print(QString area);

    ProviderContainer& m_container;
    PrintToArea m_printTo;
    QList<PrintAreaGroup> m_groups;
    QList<QWidget*> m_tiles;
    QLabel* m_empty;
    std::optional<QString> m_busy;
    QSet<QString> m_printed;
};

// A dialog with the title, the subtitle and the picker, and a "Close" button; completes when it
// closes. Closing while an area prints does not stop that print.
QCoro::Task<void> showPrintAreas(QWidget* context, ProviderContainer& container, PrintToArea print,
                                 QString subtitle, QString title);
