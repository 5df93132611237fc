#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/ai/model_registry.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/async_work.hpp"

class QProgressDialog;
class QWidget;

// Downloading the default chat model. Two layers: the coordinator layer
// (handle, coordinator) knows threads, cancellation and the registry's
// download, and nothing of dialogs; the flow layer (session and flow) owns
// the progress dialog, the texts and the activation of the model.
namespace kelvo::ui {

class NotificationService;

struct ModelDownloadHandle {
  std::string url;
  // The file name at the end of the address.
  std::string filename;
  std::filesystem::path dest_dir;
  // The download's thread; it reports nothing once cancelled.
  QPointer<AsyncTask> task;

  void cancel() const {
    if (task)
      task->cancel();
  }
};

// Where the default download comes from and goes to.
struct ModelDownloadSource {
  std::string url;
  std::filesystem::path dest_dir;
  ai::DownloadOptions options;
};

// The registry's default address and its writable models folder.
ModelDownloadSource default_model_download_source();

// Starts downloads, one thread each. Each thread deletes itself once it has
// ended; the coordinator cancels and waits for those still running when it
// goes.
class ModelDownloadCoordinator : public QObject {
  Q_OBJECT
 public:
  using SourceProvider = std::function<ModelDownloadSource()>;

  explicit ModelDownloadCoordinator(SourceProvider source = default_model_download_source,
                                    QObject* parent = nullptr);
  ~ModelDownloadCoordinator() override;

  // Starts the default model's download; the callbacks run later on this
  // object's (the GUI) thread.
  ModelDownloadHandle start_default_download(std::function<void(qint64, qint64)> on_progress,
                                             std::function<void(const QString&)> on_finished,
                                             std::function<void(const QString&)> on_error);
  // True while a download's thread still runs (a cancelled one included).
  bool is_running() const;
  // Cancels every running download and blocks until their threads have
  // ended.
  void cancel_and_wait();

 private:
  SourceProvider source_;
  AsyncWork downloads_;
};

// One download as the user sees it.
struct ModelDownloadSession {
  ModelDownloadHandle handle;
  QPointer<QProgressDialog> progress_dialog;
  bool cancelled = false;
  // The user's cancel of the dialog; cut before the flow closes it itself.
  QMetaObject::Connection cancel_connection;

  // Once only: marks the session cancelled, cancels the download and closes
  // the dialog.
  void cancel();
  // Closes the dialog without counting as a cancel.
  void close_dialog();
};

// What the flow uses of the window.
struct ModelDownloadWindowOps {
  // Applies the engine state to the window, with the mode warning shown.
  std::function<void(const ai::ModelLifecycleState&)> apply_state;
  std::function<void()> refresh_settings;
  // The window's current model path, possibly none.
  std::function<std::optional<std::string>()> active_model_path;
  // "chat" or "assistant".
  std::function<std::string()> interaction_mode;
  std::function<void(const QString&)> set_status;
};

class ModelDownloadFlow {
 public:
  ModelDownloadFlow(QWidget& window, std::function<QString()> language,
                    ModelDownloadCoordinator& coordinator, ai::ModelDownloadService& service,
                    NotificationService& notifications, ModelDownloadWindowOps ops);

  // Starts the download behind a window-modal progress dialog. Nothing (and
  // the generic download error) when it cannot start, for example while an
  // earlier, cancelled download is still ending.
  std::shared_ptr<ModelDownloadSession> start_default_download();

 private:
  // The catalog text in the window's language, its fields filled.
  QString text(const char* key, const i18n::Params& params = {}) const;
  void on_progress(ModelDownloadSession& session, qint64 received, qint64 total);
  void on_finished(ModelDownloadSession& session, const QString& path);
  void on_error(ModelDownloadSession& session);
  void show_generic_error();

  QWidget& window_;
  // The window's language now: it can change while the program runs.
  std::function<QString()> language_;
  ModelDownloadCoordinator& coordinator_;
  ai::ModelDownloadService& service_;
  NotificationService& notifications_;
  ModelDownloadWindowOps ops_;
};

}  // namespace kelvo::ui
