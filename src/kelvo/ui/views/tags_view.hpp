#pragma once

#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/tags_view_service.hpp"
#include "kelvo/db/records/report.hpp"
#include "kelvo/db/records/tag.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"
#include "kelvo/ui/views/record_table.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace kelvo::ui {

using TagsViewContext = PageContext<app::view_services::TagsViewService>;

// The colour swatch of the tags table: an 18 by 18 px square with a corner
// radius of 4 px and a 1 px border in this colour, painted in the tag's
// colour, centred in its cell. The cell holds the colour under
// TAG_SWATCH_COLOR_ROLE (lower-case #rrggbb, the fallback for an unreadable
// text) and the colour's name in upper case as its tooltip.
inline constexpr const char* TAG_SWATCH_BORDER = "#69707A";
inline constexpr int TAG_SWATCH_SIZE = 18;
inline constexpr int TAG_SWATCH_COLOR_ROLE = Qt::UserRole + 1;

// The tags with this month's use and their colour; tags are added, edited
// and deleted here. The Tags menu opens its add form.
class TagsView : public Page {
  Q_OBJECT
 public:
  // Builds the widgets, then refreshes once.
  explicit TagsView(const TagsViewContext& context, QWidget* parent = nullptr);

  // Reads the language again, reloads the tags and fills the table.
  void refresh() override;

  void open_add_dialog();
  void open_edit_dialog();
  void delete_selected();

  // The tag at the table's current row; none without one.
  std::optional<db::TagRecord> selected_tag() const;
  const std::vector<db::TagRecord>& tags() const { return tags_; }
  QTableWidget* table() const { return table_; }
  std::unique_ptr<QMenu> build_context_menu();
  void open_context_menu(const QPoint& pos);
  void set_context_menu_runner(ContextMenuRunner runner) { run_menu_ = std::move(runner); }

  app::view_services::TagsViewService& service() const { return service_; }

 private:
  void reload();
  void translate();
  void fill_table(const db::TagTransactionCounts& monthly_counts);
  // Runs a create or update and reports the refusals the form cannot
  // foresee; true when it was stored.
  template <class Command>
  bool store(Command&& command);
  QString text(const char* key, const i18n::Params& params = {}) const;

  ViewContext context_;
  app::view_services::TagsViewService& service_;
  std::string language_;
  std::vector<db::TagRecord> tags_;
  ContextMenuRunner run_menu_ = exec_context_menu;

  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace kelvo::ui
