/*
 * Shows a page as nothing but its translated name: the constructor builds an empty title and
 * refresh fills it, so the label has no text until the first refresh.
 */
#include "kelvo/ui/views/placeholder_page.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ui {

PlaceholderPage::PlaceholderPage(const ViewContext& context, const QString& name_key,
                                 QWidget* parent)
    : Page(parent), context_(context), name_key_(name_key) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("page_title"));
  QFont font = title_->font();
  font.setPointSize(16);
  font.setBold(true);
  title_->setFont(font);
  layout->addWidget(title_);
  layout->addStretch(1);
}

void PlaceholderPage::refresh() {
  note_refresh();
  // Pages read the language at every lookup, so a saved change shows here.
  const auto lang = context_.db.setting.get("language");
  // Without a saved language the lookup gets an empty optional; a saved one is passed as a view
  // into `lang`, which outlives the call.
  title_->setText(QString::fromStdString(kelvo::i18n::tr(
      name_key_.toStdString(), lang ? std::optional<std::string_view>(*lang) : std::nullopt)));
}

}  // namespace kelvo::ui
