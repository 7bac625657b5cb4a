#pragma once

#include "features/settings/accounts/saved_account.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// The saved accounts that a search shows, in their saved order: every one for a blank search, else
// those whose name or user name holds the trimmed search text, in any letter case.
QList<SavedAccount> accountsMatching(const QList<SavedAccount>& accounts, const QString& search);

// The "Who is on?" panel: the cashiers who signed in on this till before, to pick one from. It follows
// savedAccountsProvider while it is open and closes with the chosen account.
class AccountPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSearchFrom = 7; // fewer saved accounts fit without a search

    explicit AccountPicker(ProviderContainer& container, QWidget* parent = nullptr);

    const QList<SavedAccount>& accounts() const { return m_accounts; }
    const QList<SavedAccount>& shown() const { return m_shown; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setAccounts(const QList<SavedAccount>& accounts);
    void rebuildList();
    void choose(const SavedAccount& account);

    QList<SavedAccount> m_accounts;
    QList<SavedAccount> m_shown;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_searchIcon;
    QWidget* m_divider;
    QWidget* m_searchRow;
    QLineEdit* m_search;
    QToolButton* m_clear;
    QWidget* m_body;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QWidget* m_listArea;
};

// Opens the picker as a panel over the screen that holds `context` and gives the chosen account, or
// none when it was closed without a choice. A tap beside the panel does not close it.
QCoro::Task<std::optional<SavedAccount>> showAccountPicker(QWidget* context, ProviderContainer& container);
