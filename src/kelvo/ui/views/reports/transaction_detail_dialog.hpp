#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::ui {

// One transaction of the reports' audit trail, field by field, with a Close
// button.
class TransactionDetailDialog : public QDialog {
  Q_OBJECT
 public:
  TransactionDetailDialog(const QString& title,
                          const std::vector<std::pair<std::string, std::string>>& fields,
                          QWidget* parent = nullptr);
};

}  // namespace kelvo::ui
