#pragma once

// The takeaway mode of the selling shell: a bar with the count of waiting orders and "New takeaway",
// and a grid of cards, one per waiting order, painted as they scroll into view. A card moves its
// order through its statuses, opens its dishes, and takes payment through the shared checkout. All
// data is the two takeaway lists; the board keeps only its scroll position.

#include "features/takeaway/model/takeaway_board.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QRectF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedLayout;

// The pressable parts of a card.
enum class CardPart { none, status, items, pay };

// Where everything sits on a card, from the grid cell it is painted in.
struct CardGeometry {
    QRectF card, header, customer, dishes, money, status, items, pay;
};
CardGeometry cardGeometry(const QRectF& cell, bool hasCustomer);

// Everything one card paints.
struct TakeawayCardFace {
    TakeawayOrder order;
    std::optional<QList<TakeawayLine>> dishes;
    QString currency;
    QString age; // as the card was last built; no timer refreshes it
    CardMoney money;
    bool payEnabled = false;
    bool posting = false;
};

class TakeawayCardsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: "#" and the order number; Qt::UserRole: the order id.
    QVariant data(const QModelIndex& index, int role) const override;

    void setFaces(QList<TakeawayCardFace> faces);
    const TakeawayCardFace& faceAt(int row) const { return m_faces.at(row); }
    const QList<TakeawayCardFace>& faces() const { return m_faces; }
    int rowOf(const QString& orderId) const;

private:
    QList<TakeawayCardFace> m_faces;
};

class TakeawayScreen : public QWidget {
    Q_OBJECT

public:
    explicit TakeawayScreen(ProviderContainer& container, QWidget* parent = nullptr);

    QLabel* countLabel() const { return m_count; }
    QListView* grid() const { return m_view; }
    TakeawayCardsModel* cards() const { return m_cards; }
    int columns() const { return m_columns; }
    // The part of a card, in the grid's viewport coordinates; empty when the row is not laid out.
    QRect partRect(int row, CardPart part) const;
    // Whether the order's card is on the board now.
    bool showsOrder(const QString& orderId) const;

    // What a press on a card runs.
    void press(int row, CardPart part);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showOrders();
    void showCards();
    void layOutCards();

    ProviderContainer& m_container;
    QLabel* m_count;
    QStackedLayout* m_pages;
    QWidget* m_loading;
    QWidget* m_failed;
    QLabel* m_failedTitle;
    QLabel* m_failedDetail;
    QWidget* m_empty;
    QWidget* m_gridPage;
    QListView* m_view;
    TakeawayCardsModel* m_cards;
    class TakeawayCardDelegate* m_delegate;
    QList<TakeawayOrder> m_waiting;
    int m_columns = 1;
};

// Takes payment for one order inside the till's one settle flow; does nothing while another runs.
QCoro::Task<void> settleTakeawayOrder(QWidget* context, ProviderContainer& container, TakeawayOrder order);
// The status change of a whole order.
QCoro::Task<void> _pickTakeawayStatus(QWidget* context, ProviderContainer& container, TakeawayOrder order);
