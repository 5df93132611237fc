#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/app/view_services/settings_view_service.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "kelvo/ui/views/page.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvo::ui {

using SettingsViewContext = PageContext<app::view_services::SettingsViewService>;

// What the settings page asks of the local model runtime: whether it is
// present, and the model files found in the model folders (file names, in
// the order to show them). The shell hands the page the assistant's answers.
class SettingsRuntime {
 public:
  virtual ~SettingsRuntime() = default;
  virtual bool is_llama_cpp_available() const = 0;
  virtual QStringList discover_models() const = 0;
};

// What reads the assistant's sentences, as the settings page names it.
struct AssistantEngine {
  // A local chat model is loaded beside the rule-based parser.
  bool chat_ready = false;
  // That model's file name.
  QString model{};
};

// The user's preferences: name, language, theme, default currency, the two
// number separators, the local chat model and the interaction mode. After
// every successful save the page emits `settings_saved`, `language_changed`
// and `theme_changed`, in that order, and the window reacts to each.
class SettingsView : public Page {
  Q_OBJECT
 public:
  // Without a runtime the local model runtime counts as absent.
  explicit SettingsView(const SettingsViewContext& context, QWidget* parent = nullptr,
                        std::shared_ptr<const SettingsRuntime> runtime = nullptr);

  // Reloads the saved settings and the runtime's answers, rebuilds the model
  // list and selects the saved values.
  void refresh() override;
  // The engine line, in the page language (again at every refresh).
  void set_engine(const AssistantEngine& engine);
  // The Save button's work.
  void save();

  QLineEdit* username_edit() const { return username_; }
  QComboBox* language_combo() const { return language_combo_; }
  QComboBox* theme_combo() const { return theme_; }
  QComboBox* currency_combo() const { return currency_; }
  QComboBox* thousands_combo() const { return thousands_; }
  QComboBox* decimal_combo() const { return decimal_; }
  QComboBox* mode_combo() const { return mode_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* download_button() const { return download_button_; }
  QLabel* engine_label() const { return engine_label_; }
  // The model check boxes of the last refresh, in the order shown.
  const std::vector<QCheckBox*>& model_boxes() const { return model_boxes_; }

 Q_SIGNALS:
  void settings_saved(const QString& username);
  void language_changed(const QString& language);
  void theme_changed(const QString& theme_id);
  void download_default_model_requested();

 private:
  QGroupBox* build_general_group();
  QGroupBox* build_ai_group();
  void populate_currency_options();
  void refresh_runtime_availability();
  void refresh_model_options(const std::string& checked_model);
  void on_model_checked(QCheckBox* box, bool checked);
  void apply_saved_settings(const app::view_services::SettingsViewState& state);
  void show_engine();
  QString text(const char* key) const;

  SettingsViewContext context_;
  std::shared_ptr<const SettingsRuntime> runtime_;
  std::string language_;
  bool runtime_available_ = false;
  // The engine last given; none keeps the line the page starts with.
  std::optional<AssistantEngine> engine_;

  QLineEdit* username_ = nullptr;
  QComboBox* language_combo_ = nullptr;
  QComboBox* theme_ = nullptr;
  QComboBox* currency_ = nullptr;
  QComboBox* thousands_ = nullptr;
  QComboBox* decimal_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QLabel* engine_label_ = nullptr;
  QLabel* runtime_note_ = nullptr;
  QWidget* model_area_ = nullptr;
  QVBoxLayout* model_layout_ = nullptr;
  QPushButton* download_button_ = nullptr;
  QLabel* mode_label_ = nullptr;
  QComboBox* mode_ = nullptr;
  std::vector<QCheckBox*> model_boxes_;
};

}  // namespace kelvo::ui
