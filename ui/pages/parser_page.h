// The "Parser" page: the results grid, the nine column check boxes, the
// detail panel of twelve rich-text labels and "Reset counters". Above the
// grid, while there is one, the notice that the telegrams are of another
// version than the chosen protocol (lb_version_notice).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "app/telvane/form_layout.h"
#include "app/telvane/grid_look.h"
#include "ui/results_grid_view.h"

class TParserPage : public QWidget {
    Q_OBJECT

  public:
    TParserPage(const TGridLook& look, QWidget* parent = nullptr);

    // Places the elements by the window's layout rule.
    void Apply_layout(const TFormLayout& layout);
    void Show_columns();
    void Show_detail(const TDetailPanel& detail);
    // Above the grid: which protocol and which telegram its rows belong to.
    void Show_source(const QString& text);
    QLabel* Source_label() const { return source_; }
    // Empty: no notice, and the grid takes its place.
    void Show_version_notice(const QString& text);

    TResultsGridView* Grid_view() const { return grid_view_; }
    QCheckBox* Check_box(int column) const { return check_boxes_[column]; }
    QLabel* HTMLabel(int n) const { return labels_[n - 1]; }
    QLabel* Version_notice() const { return notice_; }
    // "Problems only".
    QCheckBox* Problems_only() const { return problems_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  signals:
    void Column_check_box_clicked(int column, bool checked);
    void Column_resized(int column, int width);
    void Row_clicked(int grid_row);
    void Reset_counters_clicked();

  private:
    const TGridLook& look_;
    TResultsGridView* grid_view_;
    std::array<QCheckBox*, kManagedColumns> check_boxes_{};
    std::array<QLabel*, 12> labels_{};
    QPushButton* reset_;
    QCheckBox* problems_;
    QLabel* source_;
    QLabel* notice_;
    TFormLayout layout_;
};
