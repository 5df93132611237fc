#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "kelvo/ui/common/view_context.hpp"

class QComboBox;

// Picks the source and the destination of a merge of two categories of one
// type. It writes nothing: the page reads `get_data` after acceptance.
namespace kelvo::ui {

struct MergeCategoryData {
  std::int64_t source_id = 0;
  std::int64_t target_id = 0;
  std::string cat_type;
};

class MergeCategoryDialog : public QDialog {
  Q_OBJECT
 public:
  // Lists every category of `cat_type` ("income" or "expense"), both levels.
  MergeCategoryDialog(const ViewContext& context, const std::string& cat_type,
                      QWidget* parent = nullptr);

  MergeCategoryData get_data() const;
  // Accepts only two different categories; otherwise warns and stays open.
  void accept() override;

  QComboBox* source_combo() const { return source_combo_; }
  QComboBox* target_combo() const { return target_combo_; }

 private:
  std::string language_;
  std::string cat_type_;
  QComboBox* source_combo_ = nullptr;
  QComboBox* target_combo_ = nullptr;
};

}  // namespace kelvo::ui
