#pragma once

// Moving money from one cash or bank account to another: the same money, somewhere else.

#include "features/drawer/model/drawer_records.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class BusyButton;
class PlainLabel;
class ProviderContainer;
class QLineEdit;
class QVBoxLayout;

class TransferPanel : public QWidget {
    Q_OBJECT

public:
    explicit TransferPanel(ProviderContainer& container, QWidget* parent = nullptr);

    const QString& typed() const { return m_typed; }
    const std::optional<CashBankAccount>& from() const { return m_from; }
    const std::optional<CashBankAccount>& to() const { return m_to; }
    bool saving() const { return m_saving; }

    double amount() const;
    bool _ready() const;
    void _key(const QString& key);
    // The account chosen in one list; the one the other list holds cannot be chosen.
    void choose(bool fromList, const CashBankAccount& account);
    QString memo() const;
    QCoro::Task<void> _save();

private:
    void refresh();
    void showAccounts();

    ProviderContainer& m_container;
    QString m_typed;
    std::optional<CashBankAccount> m_from;
    std::optional<CashBankAccount> m_to;
    bool m_saving = false;
    QVBoxLayout* m_accountsHolder = nullptr;
    QWidget* m_accounts = nullptr;
    PlainLabel* m_display = nullptr;
    QLineEdit* m_note = nullptr;
    BusyButton* m_save = nullptr;
};

// Completes when the panel closes.
QCoro::Task<> showTransferPanel(QWidget* context, ProviderContainer& container);
