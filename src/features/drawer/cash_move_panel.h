#pragma once

// Cash into the drawer that is not a sale, or out of it that is not change: the amount, the head it is
// booked against, the party it came from or went to, and a note.

#include "features/drawer/model/drawer_records.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class BusyButton;
class PlainLabel;
class ProviderContainer;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class CashMovePanel : public QWidget {
    Q_OBJECT

public:
    CashMovePanel(ProviderContainer& container, bool cashIn, QWidget* parent = nullptr);

    bool cashIn() const { return m_in; }
    const QString& typed() const { return m_typed; }
    const std::optional<FinanceAccount>& head() const { return m_head; }
    const std::optional<FinanceParty>& party() const { return m_party; }
    bool saving() const { return m_saving; }

    double _amount() const;
    bool _ready() const;
    void _key(const QString& key);
    void chooseHead(const FinanceAccount& head);
    // A party chosen in the picker; an employee paid with no head yet books the salary head.
    void chooseParty(const FinanceParty& party);
    void removeParty();
    QString memo() const;
    QCoro::Task<void> _save();

private:
    void refresh();
    void showHeads();
    QCoro::Task<void> pickParty();

    ProviderContainer& m_container;
    bool m_in;
    QString m_typed;
    std::optional<FinanceAccount> m_head;
    std::optional<FinanceParty> m_party;
    bool m_saving = false;

    QVBoxLayout* m_headsHolder = nullptr;
    QWidget* m_heads = nullptr;
    QVBoxLayout* m_partyHolder = nullptr;
    QWidget* m_partyField = nullptr;
    QPlainTextEdit* m_note = nullptr;
    PlainLabel* m_display = nullptr;
    BusyButton* m_save = nullptr;
    PlainLabel* m_pickFirst = nullptr;
};

// The customers, employees and suppliers to pick from, by tab and search.
class PartyPicker : public QWidget {
    Q_OBJECT

public:
    PartyPicker(ProviderContainer& container, std::optional<FinanceParty> chosen, bool cashIn,
                QWidget* parent = nullptr);

    // The tabs as pairs of party type and label, in order.
    static QList<std::pair<QString, QString>> tabsFor(bool cashIn);

    const QString& type() const { return m_type; }
    void selectType(const QString& type);
    void setSearch(const QString& search);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    ProviderContainer& m_container;
    std::optional<FinanceParty> m_chosen;
    QList<std::pair<QString, QString>> m_tabs;
    QString m_type;
    QString m_search;
    QList<QPushButton*> m_tabButtons;
    QLineEdit* m_searchField = nullptr;
    QVBoxLayout* m_listHolder = nullptr;
    QWidget* m_list = nullptr;
    int m_columns = 0;
};

// Completes when the panel closes.
QCoro::Task<> showCashMovePanel(QWidget* context, ProviderContainer& container, bool cashIn);
// The party tapped, or none when the picker was closed without one.
QCoro::Task<std::optional<FinanceParty>> showPartyPicker(QWidget* context, ProviderContainer& container,
                                                         std::optional<FinanceParty> chosen, bool cashIn);
