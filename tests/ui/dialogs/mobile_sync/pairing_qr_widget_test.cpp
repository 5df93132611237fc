/*
 * Checks the geometry of the QR symbol, the message shown when there is none, and the pixels the
 * widget paints. The layout tests call qr_layout directly with fixed numbers; the widget tests go
 * through set_payload and then read the matrix, message, minimum size or a grabbed picture. The
 * painting test ties the two together: it asks qr_layout where each module should be and compares
 * that spot in the picture with the matrix.
 */
#include "kelvo/ui/dialogs/mobile_sync/pairing_qr_widget.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <string>

namespace kelvo::ui {
namespace {

// One call of qr_layout with its full result. The first number expected is the module count with
// the quiet zone, then the usable side, the module size, the symbol side, and the left and top
// offsets.
struct LayoutCase {
  const char* name;
  QSize widget;
  int matrix_size;
  QrLayout expected;
};

TEST(QrLayoutTest, SymbolSitsCentredOnWholeModules) {
  // First case: 41 + 2 * 4 = 49 modules, 300 - 24 = 276 usable pixels, 276 / 49 rounded down to 5,
  // a side of 49 * 5 = 245, and offsets 155 / 2 = 77 and 55 / 2 = 27. In the 100 by 60 case 36 /
  // 49 would give 0, so the floor of 3 makes the symbol 147 wide, more than the widget, and the
  // offsets stop at 0 instead of going negative.
  const LayoutCase cases[] = {
      {"spec example", {400, 300}, 41, {49, 276, 5, 245, 77, 27}},
      {"odd spare width drops the half pixel", {401, 300}, 41, {49, 276, 5, 245, 78, 27}},
      {"height limits a wide widget", {600, 250}, 25, {33, 226, 6, 198, 201, 26}},
      {"module floor clips a small widget", {100, 60}, 41, {49, 36, 3, 147, 0, 0}},
      {"available side floor", {40, 40}, 21, {29, 32, 3, 87, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qr_layout(c.widget, c.matrix_size), c.expected);
  }
}

struct MessageCase {
  const char* language;
  QString payload;
  bool with_encoder;
  QString expected;
};

// Blank text, spaces and line breaks included, counts as no payload and gives the placeholder. A
// real payload without an encoder gives the other message. Neither leaves a matrix, so the minimum
// height stays at its base value.
TEST(PairingQrWidgetTest, PlaceholderAndNoEncoderTextsInBothLanguages) {
  const MessageCase cases[] = {
      {"en", QString(), true, QStringLiteral("QR code preview")},
      {"en", QStringLiteral("  \n "), true, QStringLiteral("QR code preview")},
      {"es", QString(), true, QStringLiteral("Vista previa del codigo QR")},
      {"en", QStringLiteral("{\"a\":1}"), false,
       QStringLiteral("QR code unavailable: the QR encoder is not installed.")},
      {"es", QStringLiteral("{\"a\":1}"), false,
       QStringLiteral("Código QR no disponible: el codificador QR no está instalado.")},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.payload.toStdString());
    PairingQrWidget widget(QString::fromLatin1(c.language), nullptr,
                           c.with_encoder ? default_qr_encoder() : QrEncoder{});
    widget.set_payload(c.payload);
    EXPECT_EQ(widget.message(), c.expected);
    EXPECT_TRUE(widget.matrix().empty());
    EXPECT_EQ(widget.payload_text(), c.payload.trimmed());
    EXPECT_EQ(widget.minimumHeight(), QR_MIN_WIDGET_HEIGHT);
  }
}

TEST(PairingQrWidgetTest, EncodesTheTrimmedTextAndFallsBackToThePlaceholder) {
  PairingQrWidget widget(QStringLiteral("en"));
  ASSERT_TRUE(default_qr_encoder()) << "this build has no QR encoder";
  widget.set_payload(QStringLiteral("  KELVO  "));
  EXPECT_EQ(widget.payload_text(), QStringLiteral("KELVO"));
  EXPECT_TRUE(widget.message().isEmpty());
  // A short text fits the smallest symbol: 21 by 21 modules.
  ASSERT_EQ(widget.matrix().size(), 21u);
  for (const auto& row : widget.matrix())
    EXPECT_EQ(row.size(), 21u);

  // Clearing the payload must also drop the old matrix, or a stale code would stay scannable.
  widget.set_payload(QString());
  EXPECT_TRUE(widget.matrix().empty());
  EXPECT_EQ(widget.message(), QStringLiteral("QR code preview"));
}

TEST(PairingQrWidgetTest, LongPayloadRaisesTheMinimumSoTheWholeSymbolFits) {
  // About as long as a real pairing text.
  const QString payload =
      QStringLiteral(
          "{\"advertised_addresses\":[\"192.168.1.34\"],\"api_base_url\":\"https://"
          "192.168.1.34:40123/api/mobile/v1\",\"host\":\"192.168.1.34\",\"pairing_"
          "code\":\"123456\",\"pairing_expires_at\":\"2026-12-16T09:10:00.000000Z\","
          "\"pairing_token\":\"abcdefghijklmnopqrstuvwx\",\"port\":40123,\"protocol_"
          "version\":\"1\",\"tls_fingerprint_sha256\":\"") +
      QString(64, QLatin1Char('a')) + QStringLiteral("\",\"transport_scheme\":\"https\"}");
  PairingQrWidget widget(QStringLiteral("en"));
  widget.set_payload(payload);
  const int modules = static_cast<int>(widget.matrix().size());
  ASSERT_GT(modules, 60);
  // The smallest side at which modules keep their minimum size. With the figures of the layout
  // cases, 61 modules would need (61 + 8) * 3 + 24 = 231 pixels.
  const int needed =
      (modules + 2 * QR_QUIET_ZONE_MODULES) * QR_MIN_MODULE_PIXELS + QR_WIDGET_PADDING;
  EXPECT_GT(needed, QR_MIN_WIDGET_HEIGHT);
  EXPECT_EQ(widget.minimumHeight(), needed);
  EXPECT_EQ(widget.minimumWidth(), needed);
  // At that size no module is cut off.
  const QrLayout layout = qr_layout(QSize(needed, needed), modules);
  EXPECT_LE(layout.left + layout.symbol_side, needed);
  EXPECT_LE(layout.top + layout.symbol_side, needed);
}

TEST(PairingQrWidgetTest, PaintsEveryModuleInPureBlackOrWhite) {
  PairingQrWidget widget(QStringLiteral("en"));
  widget.set_payload(QStringLiteral("pairing"));
  widget.resize(333, 260);
  const QImage picture = widget.grab().toImage();
  ASSERT_EQ(picture.size(), QSize(333, 260));
  const QrMatrix& matrix = widget.matrix();
  const QrLayout layout = qr_layout(widget.size(), static_cast<int>(matrix.size()));
  const QRgb black = qRgb(0, 0, 0);
  const QRgb white = qRgb(255, 255, 255);

  // Without antialiasing the picture holds no grey at all.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // The alpha byte is forced to opaque so that only the colour is compared.
      const QRgb pixel = picture.pixel(x, y) | 0xFF000000u;
      ASSERT_TRUE(pixel == black || pixel == white) << x << "," << y;
    }
  }
  // Each module square, quiet zone included, is one colour, and dark exactly
  // where the matrix says.
  const int unit = layout.module_size;
  for (int row = 0; row < layout.module_count; ++row) {
    for (int column = 0; column < layout.module_count; ++column) {
      const int r = row - QR_QUIET_ZONE_MODULES;
      const int c = column - QR_QUIET_ZONE_MODULES;
      const bool inside = r >= 0 && c >= 0 && r < static_cast<int>(matrix.size()) &&
                          c < static_cast<int>(matrix.size());
      const bool dark = inside && matrix[static_cast<size_t>(r)][static_cast<size_t>(c)];
      // Two opposite corners stand for the whole square: a module drawn one pixel off, or too
      // small, shows the wrong colour at one of them wherever its neighbour differs.
      for (const auto& [dx, dy] : {std::pair{0, 0}, {unit - 1, unit - 1}}) {
        const QRgb pixel =
            picture.pixel(layout.left + column * unit + dx, layout.top + row * unit + dy) |
            0xFF000000u;
        ASSERT_EQ(pixel, dark ? black : white) << "module " << row << "," << column;
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::ui
