#pragma once

#include "features/settings/accounts/saved_account.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class BusyButton;
class ProviderContainer;
class KeyCapture;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;

namespace login_detail {
class BrandPanel;
class WhoIsOn;
class ErrorLine;
} // namespace login_detail

// The sign-in screen: a saved account or a typed user name, then the PIN, by keyboard or keypad. A good
// sign-in empties the server gate and then publishes the session; the root screen takes over from there.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxPinLength = 8;

    explicit LoginScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool isBusy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    bool isManualEntry() const { return m_manualEntry; }
    // Whether the account area shows the saved accounts (else the user name field).
    bool showsList() const;
    QString username() const;
    QString pin() const;

    // The screen's own steps.
    void _submit();
    void _tapKey(const QString& key);
    void _choose();
    void _pick(const SavedAccount& account);
    std::optional<SavedAccount> _picked(const QList<SavedAccount>& accounts) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _fillLastUsername();
    QCoro::Task<> runClockProbe();
    QCoro::Task<> runSubmit(QString username, QString pin);
    QCoro::Task<> runChoose();

    // Brings every part in line with the state above.
    void _form();
    void setError(std::optional<QString> error);
    QWidget* buildForm();
    void showGap(QSpacerItem* gap, bool shown);

    ProviderContainer& m_container;
    QList<SavedAccount> m_accounts;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_manualEntry = false;
    bool m_choosing = false;

    login_detail::BrandPanel* m_brand = nullptr;
    QWidget* m_formArea = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_dragStrip = nullptr;
    QWidget* m_windowButtons = nullptr;

    QLabel* m_heading = nullptr;
    QLabel* m_subheading = nullptr;
    QWidget* m_clockBox = nullptr;
    QSpacerItem* m_clockGap = nullptr;
    QSpacerItem* m_noticeGap = nullptr;
    QLabel* m_clockHeadline = nullptr;
    QLabel* m_clockText = nullptr;
    QWidget* m_noticeBox = nullptr;
    QLabel* m_noticeTitle = nullptr;
    QLabel* m_noticeDetail = nullptr;
    QWidget* m_listMode = nullptr;
    login_detail::WhoIsOn* m_whoIsOn = nullptr;
    QAbstractButton* m_someoneElse = nullptr;
    QWidget* m_manualMode = nullptr;
    QLineEdit* m_username = nullptr;
    QAbstractButton* m_backToList = nullptr;
    KeyCapture* m_pinCapture = nullptr;
    QLineEdit* m_pin = nullptr;
    QList<QPushButton*> m_keys;
    login_detail::ErrorLine* m_errorLine = nullptr;
    BusyButton* m_signIn = nullptr;
    QList<QLabel*> m_captions;
};
