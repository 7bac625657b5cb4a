#pragma once

// The customer QR panel of a table: the table's current link as a QR code, printed as a slip on a
// chosen print area, and a new code on request (the old one then stops working).

#include "features/tables/model/table_qr.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedLayout;

// The code's modules drawn square, black on white, without gaps and without a margin of its own.
class QrCodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 220;

    explicit QrCodeView(QWidget* parent = nullptr);
    void setLink(const QString& link);
    const QList<QList<bool>>& modules() const { return m_modules; }

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QList<bool>> m_modules;
};

class TableQrPanel : public QWidget {
    Q_OBJECT

public:
    TableQrPanel(ProviderContainer& container, QString tableId, QString tableName, QWidget* parent = nullptr);

    const std::optional<QrPayload>& payload() const { return m_payload; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* printSection() const { return m_print; }
    QrCodeView* code() const { return m_code; }
    QPushButton* newCodeButton() const { return m_newCode; }
    QPushButton* doneButton() const { return m_done; }
    bool isLoading() const { return m_loading; }

private:
    QCoro::Task<void> _load(bool newCode);
    QCoro::Task<void> _confirmRotate();
    void refresh();

    ProviderContainer& m_container;
    QString m_tableId;
    std::optional<QrPayload> m_payload;
    std::optional<QString> m_errorText;
    bool m_loading = true;
    bool m_rotating = false;
    QWidget* m_spinner;
    QLabel* m_error;
    QWidget* m_codeBox;
    QrCodeView* m_code;
    QWidget* m_print;
    QPushButton* m_newCode;
    QPushButton* m_done;
};

// Opens the panel, 480 wide; completes when it closes. It loads the table's link once on opening.
QCoro::Task<void> showTableQr(QWidget* context, ProviderContainer& container, QString tableId,
                              QString tableName);
