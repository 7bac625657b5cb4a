#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class DialogButton;
class ProviderContainer;
class QLabel;
class QVBoxLayout;
class QWidget;

// The "Redeem points" dialog: the rewards the checkout's customer may redeem, each with what it allows
// on this bill. Every choice goes straight into the checkout; choosing does not close it.
class RewardPicker : public QWidget {
    Q_OBJECT

public:
    explicit RewardPicker(ProviderContainer& container, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ProviderContainer& m_container;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_body;
    QVBoxLayout* m_rows;
    QWidget* m_footer;
    QLabel* m_footerText;
    DialogButton* m_remove;
};

// Opens the dialog over the screen that holds `context`; completes when it closes.
QCoro::Task<void> showLoyaltyPicker(QWidget* context, ProviderContainer& container);
