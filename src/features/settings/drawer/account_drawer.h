#pragma once

#include "features/settings/accounts/saved_account.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class BusyButton;
class InitialsSquare;
class KeyCapture;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;

// The PIN as dots, one per digit typed, or "Enter PIN" while it is empty.
class AccountPinDots : public QWidget {
    Q_OBJECT

public:
    explicit AccountPinDots(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
};

// Signs another cashier in on this till without signing the current one out first: a remembered
// cashier (switch mode, only the PIN is asked) or a new one (add mode, user name and PIN).
class AccountDrawer : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 460;
    static constexpr int kSlideMs = 240;
    static constexpr int kMaxPin = 8;

    AccountDrawer(ProviderContainer& container, std::optional<SavedAccount> account,
                  QWidget* parent = nullptr);
    ~AccountDrawer() override;

    bool isKnown() const { return m_account.has_value(); }
    const QString& pin() const { return m_pin; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }

    // One key of the keypad's vocabulary: a digit, "<" (backspace) or "C" (clear).
    void key(const QString& key);
    void submit();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> runSubmit(QString username, QString pin);
    void setError(std::optional<QString> error);
    void refresh();

    ProviderContainer& m_container;
    std::optional<SavedAccount> m_account;
    QString m_pin;
    bool m_busy = false;
    std::optional<QString> m_error;

    KeyCapture* m_capture = nullptr;
    QPushButton* m_close = nullptr;
    QLineEdit* m_username = nullptr;
    AccountPinDots* m_dots = nullptr;
    QList<QPushButton*> m_keys;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    BusyButton* m_signIn = nullptr;
};

// Opens the panel from the right edge: with an account to switch to that cashier, without one to add
// a cashier. True when a cashier signed in through it.
QCoro::Task<bool> showAccountDrawer(QWidget* context, ProviderContainer& container,
                                    std::optional<SavedAccount> account = std::nullopt);
