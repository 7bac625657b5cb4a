#pragma once

#include <QWidget>

class ProviderContainer;
class QAbstractItemModel;
class QListView;
class RailModel;

// The category rail beside the menu grid: "Quick order", then the menu's categories with the most
// sold first. Choosing an entry sets the selected category.
class CategoryRail : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScrollStep = 220;

    explicit CategoryRail(ProviderContainer& container, QWidget* parent = nullptr);

    // Row 0 is the quick entry. DisplayRole: the label; Qt::UserRole: the category id ("" for the
    // quick entry); Qt::CheckStateRole: whether the entry is selected.
    QAbstractItemModel* model() const;
    QListView* view() const { return m_view; }

private:
    void choose(int row);

    ProviderContainer& m_container;
    RailModel* m_model;
    QListView* m_view;
};
