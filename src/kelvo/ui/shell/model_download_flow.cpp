/*
 * Fetches the default model on a worker thread, shows the progress in a dialog and hands the
 * finished file to the service that activates it. The flow refuses to start while a download
 * thread is still running; otherwise it creates a session that the three callbacks share.
 * Progress, the final path or an exception come back to the GUI thread, where each callback first
 * checks whether the session was cancelled. Success runs the activation and then updates the
 * window; failure closes the dialog and shows a generic message, with the details going to the
 * log.
 */
#include "kelvo/ui/shell/model_download_flow.hpp"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>
#include <exception>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/prompt/command_coordinator.hpp"

namespace kelvo::ui {
namespace {

const core::Logger& download_log() {
  static const core::Logger instance("kelvo.ui.model_download");
  return instance;
}

}  // namespace

ModelDownloadSource default_model_download_source() {
  // A new registry for each call, so the address and folder are asked for again at each download.
  const ai::ModelRegistry registry;
  return {registry.default_download_url(), registry.writable_models_dir(), {}};
}

ModelDownloadCoordinator::ModelDownloadCoordinator(SourceProvider source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

// Running downloads are cancelled first; the helper then waits for and
// deletes their threads.
ModelDownloadCoordinator::~ModelDownloadCoordinator() {
  cancel_and_wait();
}

ModelDownloadHandle ModelDownloadCoordinator::start_default_download(
    std::function<void(qint64, qint64)> on_progress,
    std::function<void(const QString&)> on_finished, std::function<void(const QString&)> on_error) {
  // The handle copies the address and takes the file name from it before the address is moved into
  // the worker's lambda below; the order matters.
  ModelDownloadSource source = source_();
  ModelDownloadHandle handle;
  handle.url = source.url;
  handle.filename = ai::model_filename_from_url(source.url);
  handle.dest_dir = source.dest_dir;
  AsyncOptions options;
  options.receiver = this;
  options.on_progress = std::move(on_progress);
  // Turns the worker's exception into text, so `on_error` receives a plain message.
  options.on_failure = [on_error = std::move(on_error)](std::exception_ptr failure) {
    on_error(failure_text(failure));
  };
  handle.task = downloads_.start(
      [url = std::move(source.url), dest_dir = handle.dest_dir,
       download_options = std::move(source.options)](AsyncTask& task) {
        ai::DownloadCallbacks callbacks;
        // The callbacks hold `task` by reference. They are used by the download call further down,
        // which runs inside this same task function.
        callbacks.progress = [&task](std::uint64_t received, std::uint64_t total) {
          task.report_progress(static_cast<qint64>(received), static_cast<qint64>(total));
        };
        callbacks.cancelled = [&task] { return task.cancelled(); };
        // A cancel closes the open response, so a read waiting for data
        // returns; closing only raises a flag the transfer polls.
        callbacks.observe_response = [&task](ai::DownloadResponse* response) {
          // A null response clears the hook, so a later cancel doesn't call close() on a response
          // that is gone.
          task.set_cancel_hook(response != nullptr
                                   ? std::function<void()>([response] { response->close(); })
                                   : std::function<void()>());
        };
        // After a cancel the helper delivers nothing.
        try {
          const std::filesystem::path path =
              ai::download_model_to(url, dest_dir, callbacks, download_options);
          // Goes through UTF-16 so that file names outside ASCII reach QString unchanged on each
          // platform.
          return QString::fromStdU16String(path.u16string());
        } catch (const DownloadCancelledError&) {
          // A cancel is expected and logged as information, ahead of the general handler that logs
          // a warning. Both rethrow so that the task ends as failed and not with a path.
          download_log().info("Model download cancelled");
          throw;
        } catch (const std::exception& failure) {
          download_log().warning("Model download failed: {}", failure.what());
          throw;
        }
      },
      std::move(on_finished), std::move(options));
  return handle;
}

bool ModelDownloadCoordinator::is_running() const {
  return downloads_.any_running();
}

void ModelDownloadCoordinator::cancel_and_wait() {
  // Cancels everything before waiting, so the threads wind down side by side and the wait doesn't
  // go through them one at a time.
  downloads_.cancel_all();
  downloads_.wait_for_all();
}

void ModelDownloadSession::cancel() {
  if (cancelled)
    return;
  // Set before the other two steps: a second call returns at once, and a callback that still
  // arrives sees the flag and does nothing.
  cancelled = true;
  handle.cancel();
  close_dialog();
}

void ModelDownloadSession::close_dialog() {
  // Closing a progress dialog reports a cancel of its own; that one is not
  // the user's.
  QObject::disconnect(cancel_connection);
  // The pointer is null if the window has already deleted the dialog. deleteLater() is needed
  // because this can run inside the dialog's own `canceled` signal, where a direct delete would
  // destroy the sender.
  if (progress_dialog) {
    progress_dialog->close();
    progress_dialog->deleteLater();
  }
}

ModelDownloadFlow::ModelDownloadFlow(QWidget& window, std::function<QString()> language,
                                     ModelDownloadCoordinator& coordinator,
                                     ai::ModelDownloadService& service,
                                     NotificationService& notifications, ModelDownloadWindowOps ops)
    : window_(window),
      language_(std::move(language)),
      coordinator_(coordinator),
      service_(service),
      notifications_(notifications),
      ops_(std::move(ops)) {}

QString ModelDownloadFlow::text(const char* key, const i18n::Params& params) const {
  return catalog_text(key, language_(), {}, params);
}

std::shared_ptr<ModelDownloadSession> ModelDownloadFlow::start_default_download() {
  // Two downloads would write the same part file: a new one waits until a
  // cancelled one has ended.
  if (coordinator_.is_running()) {
    download_log().warning("A model download is still ending; the new one was not started");
    show_generic_error();
    return nullptr;
  }
  // The worker's signals reach the callbacks through the GUI thread's event
  // queue, so the session is complete before any of them runs.
  auto session = std::make_shared<ModelDownloadSession>();
  try {
    // The callbacks share ownership of the session, so it lives on even if the caller drops the
    // returned pointer. If the start throws, no dialog has been made yet and there is nothing to
    // close.
    session->handle = coordinator_.start_default_download(
        [this, session](qint64 received, qint64 total) { on_progress(*session, received, total); },
        [this, session](const QString& path) { on_finished(*session, path); },
        [this, session](const QString&) { on_error(*session); });
  } catch (const std::exception& failure) {
    download_log().error("Cannot start the model download: {}", failure.what());
    show_generic_error();
    return nullptr;
  }

  auto* dialog = new QProgressDialog(&window_);
  dialog->setObjectName(QStringLiteral("model_download_dialog"));
  dialog->setLabelText(text("model.download.progress", {{"filename", session->handle.filename}}));
  dialog->setCancelButtonText(text("common.cancel"));
  dialog->setRange(0, 100);
  dialog->setWindowTitle(text("model.download.title"));
  dialog->setWindowModality(Qt::WindowModal);
  // It stays open at 100 %: only the flow closes it.
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  // Without this Qt holds a progress dialog back for a few seconds; the download should be visible
  // from the start.
  dialog->setMinimumDuration(0);
  dialog->setValue(0);
  session->progress_dialog = dialog;
  // A weak pointer, so the dialog doesn't keep the session alive. Once the session is gone, a
  // click on Cancel has no effect.
  std::weak_ptr<ModelDownloadSession> weak = session;
  session->cancel_connection = QObject::connect(dialog, &QProgressDialog::canceled, dialog, [weak] {
    if (const auto held = weak.lock())
      held->cancel();
  });
  dialog->show();
  return session;
}

void ModelDownloadFlow::on_progress(ModelDownloadSession& session, qint64 received, qint64 total) {
  // A total of zero or less means the size is unknown; the bar then stays where it is, and the
  // division below is never by zero.
  if (session.cancelled || !session.progress_dialog || total <= 0)
    return;
  // Multiplies first, as 250 / 1000 would already be 0 in whole numbers: 250 of 1000 gives 25, and
  // 999 of 1000 gives 99. For a modal dialog setValue() also processes events, so a cancel can run
  // inside this call; nothing after it touches the session.
  session.progress_dialog->setValue(static_cast<int>(received * 100 / total));
}

void ModelDownloadFlow::on_finished(ModelDownloadSession& session, const QString& path) {
  if (session.cancelled)
    return;
  // Activating: no cancel from here on.
  QObject::disconnect(session.cancel_connection);
  // Without a mode callback the assistant mode is used, both for the label and for the activation
  // below.
  const std::string mode = ops_.interaction_mode ? ops_.interaction_mode() : ASSISTANT_MODE;
  const QString mode_label =
      text(mode == CHAT_MODE ? "settings.mode.chat" : "settings.mode.assistant");
  const QString reloading = text("status.reloading_model", {{"mode", mode_label.toStdString()}});
  if (session.progress_dialog) {
    // Removes the button, since the activation can't be interrupted.
    session.progress_dialog->setCancelButton(nullptr);
    session.progress_dialog->setLabelText(reloading);
  }
  if (ops_.set_status)
    ops_.set_status(reloading);
  // Painted before the activation holds the GUI thread.
  QCoreApplication::processEvents();

  ai::ModelDownloadResult result;
  try {
    // Runs on the GUI thread and returns when the activation is done. A missing path callback
    // counts as no active model.
    result = service_.complete_default_download(
        session.handle.filename, path.toStdString(),
        ops_.active_model_path ? ops_.active_model_path() : std::nullopt, mode);
  } catch (const std::exception& failure) {
    download_log().error("Activating the downloaded model failed: {}", failure.what());
    session.close_dialog();
    show_generic_error();
    return;
  } catch (...) {
    // Catches what doesn't derive from std::exception, so the dialog can't stay open after a
    // failed activation.
    download_log().error("Activating the downloaded model failed");
    session.close_dialog();
    show_generic_error();
    return;
  }

  // The dialog goes first, so the message at the end doesn't appear behind it. The window takes
  // the new engine state before the status line says it is ready.
  session.close_dialog();
  if (result.refresh_settings && ops_.refresh_settings)
    ops_.refresh_settings();
  if (ops_.apply_state)
    ops_.apply_state(result.lifecycle_state);
  if (ops_.set_status)
    ops_.set_status(text("status.ready"));
  notifications_.info(text("app.name"),
                      text("model.download.success", {{"path", result.downloaded_path}}), &window_);
}

void ModelDownloadFlow::on_error(ModelDownloadSession& session) {
  // A user who cancelled gets no error message; the session's cancel() has already closed the
  // dialog.
  if (session.cancelled)
    return;
  session.close_dialog();
  show_generic_error();
}

void ModelDownloadFlow::show_generic_error() {
  // Tells the user no cause; the callers or the download worker have written it to the log.
  notifications_.error(text("model.download.error.title"),
                       text("model.download.error.body_generic"), &window_);
}

}  // namespace kelvo::ui
