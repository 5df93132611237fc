#pragma once

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <functional>

#include "dialogs/dialog_fixture.hpp"

// What the record page tests share: the dialog tests' ledger, pinned today
// (2024-06-15) and scripted message boxes, plus a dialog seam that records
// the class of every dialog a page opens and lets the test fill it.
namespace kelvo::ui::page_test {

class PageTest : public dialog_test::DialogTest {
 protected:
  PageTest() {
    seams.run_dialog = [this](QDialog& dialog) {
      dialogs.push_back(QString::fromLatin1(dialog.metaObject()->className()));
      if (!on_dialog)
        return static_cast<int>(QDialog::Rejected);
      return on_dialog(dialog);
    };
  }

  // Presses the OK button of a dialog with a standard button box and gives
  // its result.
  static int press_ok(QDialog& dialog) {
    dialog.show();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    EXPECT_NE(buttons, nullptr);
    if (buttons != nullptr && buttons->button(QDialogButtonBox::Ok) != nullptr)
      buttons->button(QDialogButtonBox::Ok)->click();
    return dialog.result();
  }

  // The displayed texts of a table, row by row, cells joined by " | ".
  static QStringList rows(const QTableWidget* table) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->item(row, column);
        cells.push_back(item ? item->text() : QString());
      }
      out.push_back(cells.join(QStringLiteral(" | ")));
    }
    return out;
  }
  static QStringList headers(const QTableWidget* table) {
    QStringList out;
    for (int column = 0; column < table->columnCount(); ++column)
      out.push_back(table->horizontalHeaderItem(column)->text());
    return out;
  }
  // Rows of the table's selection, in order.
  static QList<int> selected_rows(const QTableWidget* table) {
    QList<int> out;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
      out.push_back(index.row());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The entries of a menu: their texts, "-" for a separator, and "(off)"
  // after a disabled one.
  static QStringList entries(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
      if (action->isSeparator())
        out.push_back(QStringLiteral("-"));
      else
        out.push_back(action->text() +
                      (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return out;
  }
  // The centre of a cell, in the table viewport's coordinates.
  static QPoint cell_point(QTableWidget* table, int row, int column = 0) {
    return table->visualRect(table->model()->index(row, column)).center();
  }

  // Class names of the dialogs opened, oldest first.
  QStringList dialogs;
  // Fills the dialog and gives its result; without one every dialog is
  // cancelled.
  std::function<int(QDialog&)> on_dialog;
};

}  // namespace kelvo::ui::page_test
