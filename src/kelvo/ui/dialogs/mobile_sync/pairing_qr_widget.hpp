#pragma once

#include <QFrame>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The pairing QR code of the sync session dialog: the pairing text drawn as
// a QR symbol (error-correction level M) with its quiet zone, on white.
namespace kelvo::ui {

// The modules of a symbol, row by row, true for dark; without the quiet
// zone.
using QrMatrix = std::vector<std::vector<bool>>;

// Encodes a text as a QR code at error-correction level M (a higher level
// only where the symbol stays the same size); nothing when the text cannot
// be encoded.
using QrEncoder = std::function<std::optional<QrMatrix>(const std::string& text)>;

// The encoder built into this program; unset when it was built without one.
QrEncoder default_qr_encoder();

inline constexpr int QR_QUIET_ZONE_MODULES = 4;
inline constexpr int QR_MIN_MODULE_PIXELS = 3;
inline constexpr int QR_MIN_WIDGET_HEIGHT = 220;
// Space kept free around the symbol inside the widget.
inline constexpr int QR_WIDGET_PADDING = 24;
inline constexpr int QR_MIN_AVAILABLE_SIDE = 32;

// Where a symbol of `matrix_size` modules per side sits in a widget of
// `widget_size`, in pixels.
struct QrLayout {
  // Modules per side, the quiet zone included.
  int module_count = 0;
  int available_side = 0;
  int module_size = 0;
  int symbol_side = 0;
  int left = 0;
  int top = 0;

  friend bool operator==(const QrLayout&, const QrLayout&) = default;
};
QrLayout qr_layout(QSize widget_size, int matrix_size);

class PairingQrWidget : public QFrame {
  Q_OBJECT
 public:
  explicit PairingQrWidget(const QString& language, QWidget* parent = nullptr,
                           QrEncoder encoder = default_qr_encoder());

  // Encodes the trimmed text; an empty text shows the preview placeholder.
  void set_payload(const QString& text);
  const QString& payload_text() const { return payload_; }
  const QrMatrix& matrix() const { return matrix_; }
  // The text shown while no symbol is drawn; empty while one is.
  const QString& message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text(const char* key) const;

  QString language_;
  QrEncoder encoder_;
  QString payload_;
  QrMatrix matrix_;
  QString message_;
};

}  // namespace kelvo::ui
