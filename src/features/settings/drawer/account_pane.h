#pragma once

#include "core/reusable_widget/painted_button.h"
#include "features/auth/model/auth_models.h"
#include "features/settings/accounts/saved_account.h"
#include "features/settings/drawer/pane_parts.h"

#include <qcoro/qcorotask.h>

#include <QList>

#include <optional>

class ProviderContainer;
class QLabel;
class QVBoxLayout;

// The choices of the idle lock, in minutes; 0 never locks.
QList<int> lockAfterChoices();
// "Never" for 0, else the minutes and " min".
QString lockAfterLabel(int minutes);

// One segment of the lock-after bar.
class LockAfterSegment : public settings_pane::ChoiceButton {
    Q_OBJECT

public:
    LockAfterSegment(int minutes, QWidget* parent = nullptr);

    int minutes() const { return m_minutes; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_minutes;
};

// A remembered cashier: a tap switches to them, the remove button forgets them.
class SavedAccountRow : public PaintedButton {
    Q_OBJECT

public:
    SavedAccountRow(const SavedAccount& account, QWidget* parent = nullptr);

    const SavedAccount& account() const { return m_account; }
    QAbstractButton* forgetButton() const { return m_forget; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SavedAccount m_account;
    QAbstractButton* m_forget;
};

// Who is signed in, the idle lock, the other remembered cashiers and the sign-out.
class AccountPane : public settings_pane::Pane {
    Q_OBJECT

public:
    explicit AccountPane(ProviderContainer& container, QWidget* parent = nullptr);

    QList<SavedAccountRow*> accountRows() const;
    QList<LockAfterSegment*> lockSegments() const { return m_segments; }

private:
    void showCashier(const std::optional<PosSession>& session);
    void showAccounts();
    QCoro::Task<> signOut();

    ProviderContainer& m_container;
    QLabel* m_name = nullptr;
    QLabel* m_role = nullptr;
    QList<LockAfterSegment*> m_segments;
    QWidget* m_accounts = nullptr;
    QVBoxLayout* m_accountList = nullptr;
    bool m_signingOut = false;
};
