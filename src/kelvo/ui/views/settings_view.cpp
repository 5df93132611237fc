/*
 * Builds a settings form once, fills it from the service on each refresh and writes it back when
 * Save is pressed. The combo boxes show a label but carry the stored value as item data, and
 * loading and saving work on that data alone. An optional runtime object decides whether models
 * and the chat mode are offered; its answer is kept in runtime_available_, which has to be current
 * before the model list or the saved values are applied. After a successful save the page only
 * emits signals and leaves acting on them to whoever is connected.
 */
#include "kelvo/ui/views/settings_view.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

constexpr const char* GROUP_STYLE =
    "QGroupBox{border:1px solid palette(mid);border-radius:4px;margin-top:10px;padding:12px;}"
    "QGroupBox::title{subcontrol-origin:margin;left:10px;}";
constexpr const char* USERNAME_STYLE =
    "QLineEdit{background:palette(base);color:palette(text);border:1px solid palette(mid);"
    "border-radius:3px;padding:5px;}";
// The stored value of the assistant mode, not its label. It is the entry the mode combo always
// has, and so also the fallback on loading and on saving.
constexpr const char* ASSISTANT_MODE_SETTING = "assistant";

// Applied both to the loaded language and to the one being saved, so that both are compared and
// stored in the same form.
std::string normalized(const std::string& language) {
  return std::string(i18n::normalize_language(std::string_view(language)));
}

// The catalog key of a separator's label; none for a separator without one.
const char* separator_label_key(const std::string& separator) {
  if (separator == ",")
    return "settings.number.sep.comma";
  if (separator == ".")
    return "settings.number.sep.dot";
  if (separator == "_")
    return "settings.number.sep.underscore";
  if (separator == " ")
    return "settings.number.sep.space";
  if (separator == "'")
    return "settings.number.sep.apostrophe";
  // The separator combos then show the text that came with the option instead of a translated one.
  return nullptr;
}

// Selects the entry holding `value`; a value the combo lacks leaves it as it
// was.
void select_data(QComboBox* combo, const std::string& value) {
  // findData gives -1 for a missing value. Keeping the old entry matters because setting index -1
  // would leave the combo with nothing selected.
  const int index = combo->findData(QString::fromStdString(value));
  if (index >= 0)
    combo->setCurrentIndex(index);
}

// The current entry's data, or `fallback` when there is none or it is empty.
std::string data_or(const QComboBox* combo, const char* fallback) {
  // Without a current entry the data is an invalid QVariant, which converts to an empty string and
  // so ends in the fallback. A single space is not empty and is returned as it is.
  const QString value = combo->currentData().toString();
  return value.isEmpty() ? std::string(fallback) : value.toStdString();
}

QLabel* small_label(const QString& text, int pixels, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("font-size:%1px;").arg(pixels));
  return label;
}

}  // namespace

// The order matters: the group builders read language_ through text(), and build_ai_group reads
// runtime_available_ to choose the mode entries. The runtime may be null, which counts as not
// available. The closing refresh needs the widgets of both groups to exist.
SettingsView::SettingsView(const SettingsViewContext& context, QWidget* parent,
                           std::shared_ptr<const SettingsRuntime> runtime)
    : Page(parent), context_(context), runtime_(std::move(runtime)) {
  language_ = ui_lang(context_.db);
  runtime_available_ = runtime_ && runtime_->is_llama_cpp_available();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(16);
  QLabel* title = section_title(text("settings.title"), this);
  title->setObjectName(QStringLiteral("page_title"));
  layout->addWidget(title);
  layout->addWidget(build_general_group());
  layout->addWidget(build_ai_group());
  layout->addStretch(1);
  guarded(this, [this] { refresh(); });
}

QString SettingsView::text(const char* key) const {
  return catalog_text(key, language_);
}

QGroupBox* SettingsView::build_general_group() {
  auto* group = new QGroupBox(text("settings.general"), this);
  group->setObjectName(QStringLiteral("settings_general"));
  group->setStyleSheet(QString::fromLatin1(GROUP_STYLE));
  auto* form = new QFormLayout(group);
  form->setSpacing(10);

  username_ = new QLineEdit(group);
  username_->setObjectName(QStringLiteral("settings_username"));
  username_->setStyleSheet(QString::fromLatin1(USERNAME_STYLE));
  form->addRow(text("settings.username"), username_);

  language_combo_ = new QComboBox(group);
  language_combo_->setObjectName(QStringLiteral("settings_language"));
  language_combo_->setStyleSheet(QString::fromLatin1(COMBO_STYLE));
  // Shows the language's name and keeps its code as the data that loading selects by and saving
  // reads.
  for (const i18n::SupportedLanguage& language : i18n::SUPPORTED_LANGUAGES)
    language_combo_->addItem(qs(language.name), qs(language.code));
  form->addRow(text("settings.language"), language_combo_);

  theme_ = new QComboBox(group);
  theme_->setObjectName(QStringLiteral("settings_theme"));
  theme_->setStyleSheet(QString::fromLatin1(COMBO_STYLE));
  // The themes are built into the program, so their list is always at hand.
  for (const QString& id : theme::available_themes())
    theme_->addItem(theme::theme_label(id), id);
  form->addRow(text("settings.theme"), theme_);

  currency_ = new QComboBox(group);
  currency_->setObjectName(QStringLiteral("settings_currency"));
  currency_->setStyleSheet(QString::fromLatin1(COMBO_STYLE));
  currency_->setEditable(false);
  currency_->setMaxVisibleItems(15);
  // Runs after language_ is set, because the currency names are written in it. The list is filled
  // only here; refresh merely selects from it.
  guarded(this, [this] { populate_currency_options(); });
  form->addRow(text("settings.default_currency"), currency_);
  QLabel* help = small_label(text("settings.default_currency.help"), 10, group);
  help->setObjectName(QStringLiteral("settings_currency_help"));
  help->setWordWrap(true);
  form->addRow(help);

  // Both separator combos offer the same options, so equal choices are possible in the form and
  // are left for the service to judge on saving. For "," the label is the catalog's comma text,
  // while the item data stays ",".
  const auto separator_combo = [&](const char* name) {
    auto* combo = new QComboBox(group);
    combo->setObjectName(QLatin1String(name));
    combo->setStyleSheet(QString::fromLatin1(COMBO_STYLE));
    for (const auto& [separator, fallback] : core::separator_options()) {
      const char* key = separator_label_key(separator);
      combo->addItem(key ? text(key) : QString::fromStdString(fallback),
                     QString::fromStdString(separator));
    }
    return combo;
  };
  thousands_ = separator_combo("settings_thousands");
  form->addRow(text("settings.number.thousands"), thousands_);
  decimal_ = separator_combo("settings_decimal");
  form->addRow(text("settings.number.decimal"), decimal_);

  save_button_ = new QPushButton(text("settings.save"), group);
  save_button_->setObjectName(QStringLiteral("settings_save"));
  save_button_->setStyleSheet(QString::fromLatin1(BTN_STYLE));
  form->addRow(save_button_);
  connect(save_button_, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
  return group;
}

QGroupBox* SettingsView::build_ai_group() {
  auto* group = new QGroupBox(text("settings.ai_engine"), this);
  group->setObjectName(QStringLiteral("settings_ai"));
  group->setStyleSheet(QString::fromLatin1(GROUP_STYLE));
  auto* layout = new QVBoxLayout(group);

  engine_label_ = small_label(text("settings.ai_rule_based"), 11, group);
  engine_label_->setObjectName(QStringLiteral("settings_engine"));
  layout->addWidget(engine_label_);
  QLabel* note = small_label(text("settings.ai_note"), 10, group);
  note->setObjectName(QStringLiteral("settings_ai_note"));
  note->setWordWrap(true);
  layout->addWidget(note);
  // Created in either case; refresh_runtime_availability shows it only while the runtime is not
  // available.
  runtime_note_ = small_label(text("settings.chat_support_unavailable"), 10, group);
  runtime_note_->setObjectName(QStringLiteral("settings_runtime_note"));
  runtime_note_->setWordWrap(true);
  layout->addWidget(runtime_note_);

  // The models have a container of their own, so the whole section can be hidden and emptied
  // without touching the rest of the group.
  model_area_ = new QWidget(group);
  model_area_->setObjectName(QStringLiteral("settings_model_area"));
  model_layout_ = new QVBoxLayout(model_area_);
  model_layout_->setContentsMargins(0, 4, 0, 0);
  model_layout_->setSpacing(4);
  layout->addWidget(model_area_);
  // Made once and kept for the life of the page. It starts hidden and outside the layout;
  // refresh_model_options puts it in when no model is found.
  download_button_ = new QPushButton(text("settings.download_default_model"), model_area_);
  download_button_->setObjectName(QStringLiteral("settings_download_model"));
  download_button_->setStyleSheet(QString::fromLatin1(BTN_STYLE));
  download_button_->hide();
  // The page starts no download itself; it only passes the request on.
  connect(download_button_, &QPushButton::clicked, this,
          [this] { Q_EMIT download_default_model_requested(); });

  mode_label_ = new QLabel(text("settings.mode"), group);
  mode_label_->setObjectName(QStringLiteral("settings_mode_label"));
  layout->addWidget(mode_label_);
  mode_ = new QComboBox(group);
  mode_->setObjectName(QStringLiteral("settings_mode"));
  mode_->setStyleSheet(QString::fromLatin1(COMBO_STYLE));
  mode_->addItem(text("settings.mode.assistant"), QString::fromLatin1(ASSISTANT_MODE_SETTING));
  // The runtime's presence does not change while the program runs, so the
  // entries chosen here stay valid.
  if (runtime_available_)
    mode_->addItem(text("settings.mode.chat"), QStringLiteral("chat"));
  layout->addWidget(mode_);
  return group;
}

// Fills the list in two passes. The records come first, with their codes trimmed and in upper
// case, so " eur" becomes "EUR" and is shown with its name; a record with a blank code is skipped.
// The second pass adds the built-in codes that are still missing, as bare codes, so they can be
// chosen even without a record.
void SettingsView::populate_currency_options() {
  for (const db::CurrencyRecord& currency : context_.db.setting.list_currencies(std::nullopt)) {
    const std::string code = core::upper(core::strip(currency.code));
    if (code.empty())
      continue;
    currency_->addItem(QString::fromStdString(code + "  -  ") +
                           currency_name(code, core::strip(currency.name), language_),
                       QString::fromStdString(code));
  }
  for (const std::string_view code : db::CURRENCY_CODES) {
    // Compares with the item data, not the visible text, since entries from the first pass also
    // show a name.
    if (currency_->findData(qs(code)) < 0)
      currency_->addItem(qs(code), qs(code));
  }
}

// Availability is settled first, because the model list and the saved mode depend on it. The saved
// values replace whatever the widgets held, so edits that were not saved are lost. The engine line
// comes last, after apply_saved_settings has set the page's language.
void SettingsView::refresh() {
  note_refresh();
  const app::view_services::SettingsViewState state = context_.service.load_state();
  refresh_runtime_availability();
  refresh_model_options(state.preferred_model);
  apply_saved_settings(state);
  show_engine();
}

// The note and the mode widgets are complements: without the runtime the note is shown, with it
// the mode label and combo.
void SettingsView::refresh_runtime_availability() {
  runtime_available_ = runtime_ && runtime_->is_llama_cpp_available();
  runtime_note_->setVisible(!runtime_available_);
  mode_label_->setVisible(runtime_available_);
  mode_->setVisible(runtime_available_);
}

// Empties the model area and builds it again from what the runtime finds now, ticking the box
// whose name equals checked_model. If that model is no longer found, no box is ticked.
void SettingsView::refresh_model_options(const std::string& checked_model) {
  model_area_->setVisible(runtime_available_);
  download_button_->hide();
  // The button is only taken out; the rest goes.
  while (QLayoutItem* item = model_layout_->takeAt(0)) {
    QWidget* widget = item->widget();
    // Deleting the layout item leaves its widget alive, which is why the widget is fetched first
    // and handled separately.
    delete item;
    if (widget != nullptr && widget != download_button_) {
      widget->hide();
      widget->deleteLater();
    }
  }
  // The boxes are on their way to deletion, so the pointers must not be kept: save and
  // on_model_checked walk this list.
  model_boxes_.clear();
  // Also protects the call below, since runtime_ may be null whenever the runtime is not
  // available.
  if (!runtime_available_)
    return;
  QLabel* heading = small_label(text("settings.models"), 11, model_area_);
  model_layout_->addWidget(heading);
  const QStringList models = runtime_->discover_models();
  for (const QString& name : models) {
    auto* box = new QCheckBox(name, model_area_);
    box->setObjectName(QStringLiteral("settings_model"));
    // Set before the signal is connected, so ticking the saved model does not run on_model_checked
    // while the list is still being built.
    box->setChecked(name.toStdString() == checked_model);
    connect(box, &QCheckBox::toggled, this,
            [this, box](bool checked) { guarded(this, [&] { on_model_checked(box, checked); }); });
    model_layout_->addWidget(box);
    model_boxes_.push_back(box);
  }
  if (models.isEmpty()) {
    QLabel* none = small_label(text("settings.models.none"), 10, model_area_);
    none->setObjectName(QStringLiteral("settings_models_none"));
    model_layout_->addWidget(none);
    model_layout_->addWidget(download_button_);
    download_button_->show();
  }
}

// Keeps at most one model ticked. Ticking B while A is ticked clears A; unticking B afterwards
// returns at once and leaves no model chosen, which plain radio buttons would not allow.
void SettingsView::on_model_checked(QCheckBox* box, bool checked) {
  if (!checked)
    return;
  for (QCheckBox* other : model_boxes_) {
    if (other == box)
      continue;
    // Keeps the cleared box from emitting toggled, which would lead back into this handler. The
    // blocker ends with each pass of the loop.
    const QSignalBlocker blocker(other);
    other->setChecked(false);
  }
}

// Puts the loaded values into the widgets. A stored value that a combo does not offer leaves that
// combo's entry unchanged. An empty user name is shown as the catalog's default name, and an empty
// theme selects the default theme.
void SettingsView::apply_saved_settings(const app::view_services::SettingsViewState& state) {
  username_->setText(state.username.empty() ? text("settings.saved_default_user")
                                            : QString::fromStdString(state.username));
  // Updated before the language combo is set, which looks for the normalized code.
  language_ = normalized(state.language);
  select_data(language_combo_, language_);
  select_data(theme_, state.theme.empty() ? std::string(theme::DEFAULT_THEME) : state.theme);
  select_data(currency_, state.default_currency);
  select_data(thousands_, state.thousands_sep);
  select_data(decimal_, state.decimal_sep);
  // The chat entry exists only when the runtime is available, so without it the stored mode is
  // passed over and the assistant entry is selected.
  select_data(mode_, runtime_available_ && !state.interaction_mode.empty()
                         ? state.interaction_mode
                         : std::string(ASSISTANT_MODE_SETTING));
}

// Keeps a copy, so that later refreshes can write the line again without being told the engine
// anew.
void SettingsView::set_engine(const AssistantEngine& engine) {
  engine_ = engine;
  show_engine();
}

// Until an engine has been reported, the label keeps the rule-based text it was built with.
// Afterwards the model's name appears only if chat is ready.
void SettingsView::show_engine() {
  if (!engine_)
    return;
  // In a person's words, never the program's own names for its parts.
  engine_label_->setText(engine_->chat_ready
                             ? catalog_text("settings.engine.with_chat", language_, {},
                                            {{"model", core::Value(engine_->model.toStdString())}})
                             : text("settings.ai_rule_based"));
}

// Collects the widgets into one input and hands it to the service in a single call. The fallbacks
// cover combos without a current entry, so the input gets a value even then.
void SettingsView::save() {
  app::view_services::SettingsInput input;
  input.username = username_->text().trimmed().toStdString();
  // A name of blanks alone is empty after trimming and is stored as the default name in the page's
  // current language.
  if (input.username.empty())
    input.username = text("settings.saved_default_user").toStdString();
  input.language = normalized(data_or(language_combo_, "en"));
  input.theme = data_or(theme_, theme::DEFAULT_THEME);
  if (runtime_available_) {
    // The first ticked box decides. With none ticked, preferred_model keeps its initial value.
    for (QCheckBox* box : model_boxes_) {
      if (box->isChecked()) {
        input.preferred_model = box->text().toStdString();
        break;
      }
    }
    input.interaction_mode = data_or(mode_, ASSISTANT_MODE_SETTING);
  } else {
    // The hidden mode combo is not read here; without the runtime the assistant mode is what gets
    // saved.
    input.interaction_mode = ASSISTANT_MODE_SETTING;
  }
  input.default_currency = data_or(currency_, "USD");
  input.thousands_sep = data_or(thousands_, ",");
  input.decimal_sep = data_or(decimal_, ".");
  app::view_services::SettingsViewState saved;
  try {
    saved = context_.service.save(input);
  } catch (const ValueError&) {
    // Written in the language just chosen, which may not be the page's yet.
    const std::string chosen = input.language;
    show_user_message(this, catalog_text("settings.title", chosen),
                      catalog_text("settings.validation.number_separators_distinct", chosen),
                      MessageLevel::Warning);
    // Leaves before the signals, so listeners hear nothing of a refused save, and the widgets keep
    // what the user entered.
    return;
  }
  // The signals carry what the service returned, not what was typed, so listeners get the values
  // as saved.
  Q_EMIT settings_saved(QString::fromStdString(saved.username));
  Q_EMIT language_changed(QString::fromStdString(saved.language));
  Q_EMIT theme_changed(QString::fromStdString(saved.theme));
}

}  // namespace kelvo::ui
