/*
 * Turns a pairing text into a matrix of modules and paints it centred on white, or paints a
 * message when there is no symbol. `set_payload` does the encoding once and keeps either a matrix
 * or a message; `paintEvent` reads these two and asks `qr_layout` for the geometry at the current
 * size. The minimum size follows the matrix, so the dialog's layout has to reserve room for the
 * symbol.
 */
#include "kelvo/ui/dialogs/mobile_sync/pairing_qr_widget.hpp"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <utility>

#include "kelvo/core/logging.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"

#if KELVO_HAVE_QR
#include <qrencode.h>
#endif

namespace kelvo::ui {
namespace {

const core::Logger& qr_log() {
  static const core::Logger instance("kelvo.ui.pairing_qr");
  return instance;
}

const QColor BACKGROUND(0xFF, 0xFF, 0xFF);
const QColor MESSAGE_COLOUR(0x5A, 0x6B, 0x7B);
const QColor DARK_MODULE(0x00, 0x00, 0x00);

#if KELVO_HAVE_QR
std::optional<QrMatrix> encode_with_libqrencode(const std::string& text) {
  // Version 0 lets libqrencode choose the symbol size, and the text is encoded as 8-bit data with
  // its case kept. The pointer's deleter frees the code on both ways out.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code)
    return std::nullopt;
  const int width = code->width;
  QrMatrix matrix(static_cast<std::size_t>(width),
                  std::vector<bool>(static_cast<std::size_t>(width)));
  for (int y = 0; y < width; ++y) {
    // The library gives one byte per module, row after row. The lowest bit is the colour; the
    // other bits carry flags and are masked off.
    for (int x = 0; x < width; ++x)
      matrix[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          (code->data[y * width + x] & 1) != 0;
  }
  return matrix;
}
#endif

}  // namespace

QrEncoder default_qr_encoder() {
#if KELVO_HAVE_QR
  // Without the library an empty function is returned instead, which `set_payload` tests for
  // before it calls the encoder.
  return encode_with_libqrencode;
#else
  return {};
#endif
}

// For 29 modules in a 300 by 260 widget: 37 modules with the quiet zone, 236 pixels available, 236
// / 37 = 6 pixels per module, a symbol of 222 pixels, placed at left 39 and top 19.
QrLayout qr_layout(QSize widget_size, int matrix_size) {
  QrLayout layout;
  layout.module_count = matrix_size + 2 * QR_QUIET_ZONE_MODULES;
  layout.available_side =
      std::max(std::min(widget_size.width(), widget_size.height()) - QR_WIDGET_PADDING,
               QR_MIN_AVAILABLE_SIDE);
  // The integer division gives modules of whole pixels, all equally large; the remainder becomes
  // margin.
  layout.module_size = std::max(layout.available_side / layout.module_count, QR_MIN_MODULE_PIXELS);
  layout.symbol_side = layout.module_size * layout.module_count;
  // A symbol larger than the widget starts at 0, so it would be cut at the right and bottom and
  // not at its top left.
  layout.left = std::max((widget_size.width() - layout.symbol_side) / 2, 0);
  layout.top = std::max((widget_size.height() - layout.symbol_side) / 2, 0);
  return layout;
}

PairingQrWidget::PairingQrWidget(const QString& language, QWidget* parent, QrEncoder encoder)
    : QFrame(parent), language_(language), encoder_(std::move(encoder)) {
  setObjectName(QStringLiteral("pairing_qr"));
  setMinimumHeight(QR_MIN_WIDGET_HEIGHT);
  setStyleSheet(QStringLiteral(
      "#pairing_qr { background: #FFFFFF; border: 1px solid #D6DEE8; border-radius: 12px; }"));
  set_payload(QString());
}

QString PairingQrWidget::text(const char* key) const {
  return catalog_text(key, language_);
}

void PairingQrWidget::set_payload(const QString& payload) {
  payload_ = payload.trimmed();
  // The old symbol is dropped before anything else, so a text that cannot be encoded does not
  // leave the previous code on screen.
  matrix_.clear();
  if (payload_.isEmpty()) {
    message_ = text("mobile.sync.dialog.qr_placeholder");
  } else if (!encoder_) {
    message_ = text("mobile.sync.dialog.qr_unavailable");
  } else if (auto encoded = encoder_(payload_.toStdString()); encoded && !encoded->empty()) {
    matrix_ = std::move(*encoded);
    message_.clear();
  } else {
    // The log gets the length of the text but not the text itself, which is the pairing data.
    qr_log().warning("The pairing QR code could not be encoded ({} characters)", payload_.size());
    message_ = text("mobile.sync.dialog.qr_unavailable");
  }
  // The whole symbol fits at the smallest module size, so the code stays
  // scannable however little room the dialog gives it.
  const int needed =
      matrix_.empty()
          ? 0
          : static_cast<int>(matrix_.size() + 2 * QR_QUIET_ZONE_MODULES) * QR_MIN_MODULE_PIXELS +
                QR_WIDGET_PADDING;
  // A symbol of 29 modules needs 37 * 3 + 24 = 135 pixels, so the height stays at 220; one of 61
  // modules needs 69 * 3 + 24 = 231 and raises both sides.
  setMinimumSize(needed, std::max(QR_MIN_WIDGET_HEIGHT, needed));
  update();
}

void PairingQrWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Smoothing would blur the edges between modules.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(rect(), BACKGROUND);
  if (matrix_.empty()) {
    painter.setPen(MESSAGE_COLOUR);
    painter.drawText(rect(), 0, message_);
    return;
  }
  const QrLayout layout = qr_layout(size(), static_cast<int>(matrix_.size()));
  painter.fillRect(layout.left, layout.top, layout.symbol_side, layout.symbol_side, BACKGROUND);
  const int unit = layout.module_size;
  for (std::size_t row = 0; row < matrix_.size(); ++row) {
    const std::vector<bool>& modules = matrix_[row];
    for (std::size_t column = 0; column < modules.size(); ++column) {
      if (!modules[column])
        continue;
      // The matrix has no quiet zone, so positions are shifted by it: with left 39 and a unit of
      // 6, column 0 starts at 39 + 4 * 6 = 63.
      painter.fillRect(layout.left + (static_cast<int>(column) + QR_QUIET_ZONE_MODULES) * unit,
                       layout.top + (static_cast<int>(row) + QR_QUIET_ZONE_MODULES) * unit, unit,
                       unit, DARK_MODULE);
    }
  }
}

}  // namespace kelvo::ui
