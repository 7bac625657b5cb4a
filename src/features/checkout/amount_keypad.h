#pragma once

// The on-screen amount keypad, the amount dialog built on it and the discount dialog.

#include "features/checkout/model/checkout_state.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KeyCapture;
class ProviderContainer;
class PlainLabel;
class QLabel;
class QPushButton;

// Four rows of three keys ("7" "8" "9" / "4" "5" "6" / "1" "2" "3" / "." "0" "<") and, unless it is the
// discount pad, a "Clear" key across the width. It keeps no text: every tap goes to onKey.
class AmountPad : public QWidget {
    Q_OBJECT

public:
    static constexpr int kKeyHeight = 68;
    static constexpr int kClearHeight = 56;
    static constexpr int kGap = 8;

    AmountPad(std::function<void(const QString&)> onKey, bool expand, QWidget* parent = nullptr,
              bool withClear = true);

private:
    std::function<void(const QString&)> m_onKey;
};

// The amount dialog. Held Enter confirms once; the dialog then answers nothing more.
class AmountKeypadDialog : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString currency;
        QString title;
        double quickAmount = 0;
        double startAmount = 0;
        QString confirmLabel = QStringLiteral("Set");
        std::optional<QString> quickLabel;
        std::optional<QString> subtitle;
    };

    explicit AmountKeypadDialog(Options options, QWidget* parent = nullptr);

    const QString& typed() const { return m_typed; }
    double value() const;
    void _key(const QString& key);
    void confirm();
    void cancel();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_();

    Options m_options;
    QString m_typed;
    bool m_done = false;
    QLabel* m_display;
};

// The discount dialog over the current checkout: an amount or a percentage, with a preview of what it
// takes off. Apply sets it, Remove clears it, Cancel leaves it.
class DiscountDialog : public QWidget {
    Q_OBJECT

public:
    explicit DiscountDialog(ProviderContainer& container, QWidget* parent = nullptr);

    const QString& typed() const { return m_typed; }
    bool percent() const { return m_percent; }
    double value() const;
    void _key(const QString& key);
    void setPercent(bool percent);
    void apply();
    void remove();
    void cancel();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_();

    ProviderContainer& m_container;
    CheckoutState m_initial;
    QString m_typed;
    bool m_percent = true;
    bool m_done = false;
    QLabel* m_display;
    PlainLabel* m_preview;
    QPushButton* m_amountUnit;
    QPushButton* m_percentUnit;
};

// Gives the confirmed amount (0 for an empty entry), or none when cancelled.
QCoro::Task<std::optional<double>> showAmountKeypad(QWidget* context, QString currency, QString title,
                                                    double quickAmount, double startAmount,
                                                    QString confirmLabel = QStringLiteral("Set"),
                                                    std::optional<QString> quickLabel = std::nullopt,
                                                    std::optional<QString> subtitle = std::nullopt);
// Completes when the discount dialog closes.
QCoro::Task<void> showDiscountDialog(QWidget* context, ProviderContainer& container);
