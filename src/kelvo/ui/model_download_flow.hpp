#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kelvo/ai/model_lifecycle.hpp"
#include "kelvo/ai/model_registry.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/worker_threads.hpp"

class QProgressDialog;
class QWidget;

// Downloading the default chat model. Two layers: the coordinator layer
// (worker, handle, coordinator) knows threads, cancellation and the
// registry's download, and nothing of dialogs; the flow layer (session and
// flow) owns the progress dialog, the texts and the activation of the model.
namespace kelvo::ui {

class NotificationService;

// Downloads one model file on its own thread. It reports through queued
// signals; after a cancel it reports nothing at all.
class ModelDownloadWorker : public QThread {
  Q_OBJECT
 public:
  ModelDownloadWorker(std::string url, std::filesystem::path dest_dir,
                      ai::DownloadOptions options = {});

  // Sets the cancel flag and closes the open response, if any, so a read
  // waiting for data returns. Safe from any thread, any number of times.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

 Q_SIGNALS:
  // Bytes received and total bytes (0 when the server gives no length).
  void progress(qint64 received, qint64 total);
  // The final file path.
  void finished_path(const QString& path);
  // The failure's text.
  void error(const QString& message);

 protected:
  void run() override;

 private:
  std::string url_;
  std::filesystem::path dest_dir_;
  ai::DownloadOptions options_;
  std::atomic<bool> cancelled_{false};
  // Guards only the reference to the open response.
  std::mutex lock_;
  ai::DownloadResponse* response_ = nullptr;
};

struct ModelDownloadHandle {
  std::string url;
  // The file name at the end of the address.
  std::string filename;
  std::filesystem::path dest_dir;
  QPointer<ModelDownloadWorker> worker;

  void cancel() const {
    if (worker)
      worker->cancel();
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

// Starts download workers. Each deletes itself once its thread has ended;
// the coordinator cancels and waits for those still running when it goes.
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
  // True while a worker's thread still runs (a cancelled one included).
  bool is_running() const;
  // Cancels every running worker and blocks until their threads have ended.
  void cancel_and_wait();

 private:
  SourceProvider source_;
  WorkerThreads<ModelDownloadWorker> workers_;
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
