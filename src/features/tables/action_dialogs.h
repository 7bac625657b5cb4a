#pragma once

// The small questions a table action asks before it calls the server: why, which status, how many,
// which table, which dishes, which KOT. Each is an in-window route (a side panel or a centred dialog)
// that gives its answer, or none when it was closed without a choice; the caller then does nothing.
// Also the status flow of one grouped line of a table's session, built from them.

#include "features/tables/model/table_actions.h"
#include "features/tables/model/table_session.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ProviderContainer;
class QLabel;
class QPlainTextEdit;
class QGridLayout;
class QScrollArea;
class QVBoxLayout;
class StateBinding;
class TableSearchField;

extern const QStringList voidReasonPresets;
extern const QStringList cancelReasonPresets;
extern const QStringList compReasonPresets;

// Offered beside the real statuses for making an item complimentary, or taking that back. Never sent.
inline const QString kCompStatus = QStringLiteral("_COMP");

// The reason panel's content: presets as chips, three to a row, and a field of its own. Confirm is
// enabled while the trimmed text has at least 3 characters and gives that trimmed text.
class ReasonPanel : public QWidget {
    Q_OBJECT

public:
    ReasonPanel(const QString& title, const QString& subtitle, const QString& hint,
                const QStringList& presets, const QString& confirmLabel, const QString& dismissLabel,
                QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return m_field; }
    QAbstractButton* confirmButton() const { return m_confirm; }
    QList<QAbstractButton*> chips() const { return m_chips; }
    // The preset picked last, or none once the text no longer equals it.
    const std::optional<QString>& selectedPreset() const { return m_selected; }

private:
    void pick(const QString& preset);
    void edited();

    QStringList m_presets;
    std::optional<QString> m_selected;
    QPlainTextEdit* m_field;
    QAbstractButton* m_confirm;
    QList<QAbstractButton*> m_chips;
};

// The status choice: one tile per status word, then "CANCELLED" and "_COMP" when allowed; three to a
// row from five tiles up, otherwise two.
class StatusChoiceDialog : public QWidget {
    Q_OBJECT

public:
    StatusChoiceDialog(const QString& title, const std::optional<QString>& subtitle, const QStringList& words,
                       const std::optional<QString>& current, bool compIsUndo, QWidget* parent = nullptr);

    QList<QAbstractButton*> tiles() const { return m_tiles; }
    int columns() const { return m_columns; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QAbstractButton*> m_tiles;
    int m_columns;
};

// The quantity question: chips 1 up to max, the last reading "All " and max.
class QuantityDialog : public QWidget {
    Q_OBJECT

public:
    QuantityDialog(const QString& question, const QString& title, int max, QWidget* parent = nullptr);

    QList<QAbstractButton*> chips() const { return m_chips; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QAbstractButton*> m_chips;
};

// The table picker: every table of the floor but the caller's own (only free ones with freeOnly),
// searched and in picking order, following reloads of the floor while it is open.
class TablePickerPanel : public QWidget {
    Q_OBJECT

public:
    TablePickerPanel(ProviderContainer& container, std::optional<QString> leaveOut, const QString& subtitle,
                     const QString& title, bool freeOnly, QWidget* parent = nullptr);

    TableSearchField* search() const { return m_search; }
    // The tiles in order; each one's object name is "tableTile_" and the table id.
    QList<QAbstractButton*> tiles() const { return m_tiles; }
    QLabel* message() const { return m_message; }

private:
    void rebuild();

    ProviderContainer& m_container;
    std::optional<QString> m_leaveOut;
    bool m_freeOnly;
    QString m_query;
    QString m_currency;
    TableSearchField* m_search;
    QLabel* m_message;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<QAbstractButton*> m_tiles;
};

// The item picker: one row per live order item; a tapped row takes the whole item, and its number
// chips take part of it.
class ItemPickerPanel : public QWidget {
    Q_OBJECT

public:
    ItemPickerPanel(const QString& currency, const TableSession& session, QWidget* parent = nullptr);

    // Rows in order; each one's object name is "itemRow_" and the item id.
    QList<QAbstractButton*> rows() const { return m_rows; }
    // The number chips of a selected row, "qty_" + item id + "_" + number.
    QList<QAbstractButton*> chipsOf(const QString& itemId) const;
    QLabel* footer() const { return m_footer; }
    QAbstractButton* nextButton() const { return m_next; }
    QList<PickedDish> picked() const;

private:
    void toggle(const SessionItem& item);
    void choose(const SessionItem& item, int units);
    void refresh();

    QList<SessionItem> m_items;
    QList<QString> m_order;      // selected item ids, in the order they were selected
    QMap<QString, int> m_chosen; // item id to the units chosen
    QList<QAbstractButton*> m_rows;
    QMap<QString, QWidget*> m_chipRows;
    QLabel* m_footer;
    QAbstractButton* m_next;
};

// Why: gives the trimmed reason, or none.
QCoro::Task<std::optional<QString>> askReason(QWidget* context, QString title, QString subtitle, QString hint,
                                              QStringList presets, QString confirmLabel,
                                              QString dismissLabel = QStringLiteral("Cancel"));
// Which status: the chosen word, "_COMP", or none.
QCoro::Task<std::optional<QString>> showStatusChoice(QWidget* context, QString title,
                                                     std::optional<QString> subtitle, QStringList options,
                                                     std::optional<QString> current, bool allowCancel,
                                                     bool allowComp, bool compIsUndo = false);
// How many, from 1 to max, or none. Ask only when max is above 1.
QCoro::Task<std::optional<int>> pickQuantity(QWidget* context, QString question, QString title, int max);
// Which other table: its id, or none.
QCoro::Task<std::optional<QString>> pickTable(QWidget* context, ProviderContainer& container,
                                              std::optional<QString> leaveOut, QString subtitle,
                                              QString title, bool freeOnly = false);
// Which dishes: in the order they were picked, or none.
QCoro::Task<std::optional<QList<PickedDish>>> pickItems(QWidget* context, QString currency,
                                                        TableSession session);
// Which KOT, or none.
QCoro::Task<std::optional<SessionOrder>> pickKot(QWidget* context, QString currency,
                                                 QList<SessionOrder> orders);

// The status flow of one grouped line: status, then how many, then why, then the calls through
// runFloorAction. Ends quietly when a question is closed or the screen that opened it goes.
QCoro::Task<void> showItemStatusDialog(QWidget* context, ProviderContainer& container, SessionLine line,
                                       QString tableId);
