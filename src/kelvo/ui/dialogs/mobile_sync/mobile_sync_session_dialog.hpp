#pragma once

#include <QDialog>
#include <QString>
#include <cstddef>
#include <optional>

#include "kelvo/sync/mobile_sync_server.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The running sync server shown to the user: the pairing code and its
// expiry, the addresses, the port, the LAN announcement, the API base URL,
// the pairing QR code, the LAN warning and the pairing payload to copy. Not
// modal; closing it only hides it. Its owner connects the two buttons and
// hands it the server's status twice a second.
namespace kelvo::ui {

class PairingQrWidget;

inline constexpr int MOBILE_SYNC_DIALOG_WIDTH = 560;
inline constexpr int MOBILE_SYNC_DIALOG_HEIGHT = 520;

class MobileSyncSessionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MobileSyncSessionDialog(const QString& language, QWidget* parent = nullptr);

  // The running server's status, or none while it is stopped;
  // `device_count` is the number of devices with a live session. The
  // labels follow every call; the QR code and the payload box are redrawn
  // only when the status differs from the one shown, so a selection in the
  // box survives the owner's regular calls.
  void set_status(const std::optional<sync::MobileSyncServerStatus>& status,
                  std::size_t device_count = 0);

  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* stop_button() const { return stop_button_; }
  PairingQrWidget* qr_widget() const { return qr_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString text(const char* key) const;
  // Grows the window to the height its wrapped texts and QR code need at its
  // width, within the screen.
  void fit_height();
  void show_payload(const std::optional<sync::MobileSyncServerStatus>& status);

  QString language_;
  QLabel* summary_ = nullptr;
  QLabel* code_ = nullptr;
  QLabel* expires_ = nullptr;
  QLabel* addresses_ = nullptr;
  QLabel* port_ = nullptr;
  QLabel* zeroconf_ = nullptr;
  QLabel* api_base_ = nullptr;
  PairingQrWidget* qr_ = nullptr;
  QLabel* warning_ = nullptr;
  QPlainTextEdit* payload_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  // What the QR code and the payload box show; unset before the first call.
  std::optional<std::optional<sync::MobileSyncServerStatus>> shown_;
};

}  // namespace kelvo::ui
