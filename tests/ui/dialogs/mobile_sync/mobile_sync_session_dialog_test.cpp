/*
 * Feeds the session dialog hand-built server statuses and reads back what its labels, payload box
 * and QR widget show; no server runs behind it. A status goes in through set_status together with
 * a device count, and the helpers fetch the texts by Qt object name, so those names are part of
 * what the dialog must keep. Each test builds its own dialog, and nothing carries over from one
 * test to the next. The last two tests also show the window, because clicking and clipping need
 * real geometry.
 */
#include "kelvo/ui/dialogs/mobile_sync/mobile_sync_session_dialog.hpp"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <chrono>
#include <string>

#include "kelvo/ui/dialogs/mobile_sync/pairing_qr_widget.hpp"

namespace kelvo::ui {
namespace {

// A label that is not found yields a readable marker instead of a null dereference, so a renamed
// label fails the comparison with its name in the message.
QString label_text(const QWidget& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
  return label == nullptr ? QStringLiteral("<missing %1>").arg(QLatin1String(name)) : label->text();
}

// The box must exist: the result of findChild is dereferenced at once.
QString payload_text(const QWidget& dialog) {
  return dialog.findChild<QPlainTextEdit*>(QStringLiteral("mobile_sync_payload"))->toPlainText();
}

// The labels that read "-" while the server is stopped. The summary and the warning are left out
// because their stopped texts differ: a sentence and an empty string.
const char* const VALUE_LABELS[] = {"mobile_sync_code",      "mobile_sync_expires",
                                    "mobile_sync_addresses", "mobile_sync_port",
                                    "mobile_sync_zeroconf",  "mobile_sync_api_base"};

// A status as a start on a desktop with one LAN address makes it.
sync::MobileSyncServerStatus make_status(const std::string& code = "482913",
                                         const std::string& token = "tok-AAAAAAAAAAAAAAAAAAAAA") {
  sync::MobileSyncServerStatus status;
  status.host = "192.168.1.34";
  status.port = 40123;
  status.pairing_code = code;
  status.pairing_token = token;
  status.pairing_expires_at = "2026-12-16T09:10:00.000000Z";
  status.advertisement_enabled = true;
  status.advertised_addresses = {"192.168.1.34", "10.0.0.7"};
  // A SHA-256 digest is 32 bytes, so its hex form has 64 characters.
  status.tls_fingerprint_sha256 = std::string(64, 'f');
  status.pairing_payload = Json::object();
  status.pairing_payload["protocol_version"] = "1";
  status.pairing_payload["api_base_url"] = "https://192.168.1.34:40123/api/mobile/v1";
  // Code and token stand both in the fields and in the payload. A status made with another code
  // therefore changes the code label as well as the payload box and the QR text.
  status.pairing_payload["pairing_code"] = code;
  status.pairing_payload["pairing_token"] = token;
  status.pairing_payload["advertised_addresses"] = status.advertised_addresses;
  return status;
}

// Expected texts of one language. The strings are UTF-8 and must be read with fromUtf8, as they
// hold accents and a long dash; only the language code is plain ASCII. The active_two text has the
// number 2 written into it, so it fits only a set_status call with two devices.
struct LanguageTexts {
  const char* language;
  const char* title;
  const char* inactive;
  const char* details;
  const char* qr;
  const char* payload;
  const char* code_label;
  const char* zeroconf_label;
  const char* refresh;
  const char* stop;
  const char* placeholder;
  const char* active_two;
};

// The comparisons are exact, and the Spanish texts mix accented and unaccented spellings ("Código
// QR" but "codigo QR" in the placeholder). A change of spelling in the catalog has to be repeated
// here.
const LanguageTexts LANGUAGES[] = {
    {"en", "Mobile Sync", "Server is not running. Start it from the Mobile menu.", "Server details",
     "QR Code", "Pairing payload", "Pairing code:", "ZeroConf (LAN discovery):", "Refresh",
     "Stop Server", "QR code preview", "Active \u2014 2 device(s) paired"},
    {"es", "Sincronizacion Movil",
     "El servidor no esta en ejecucion. Inicialo desde el menu Movil.", "Detalles del servidor",
     "Código QR", "Datos de emparejamiento", "Código de emparejamiento:",
     "ZeroConf (descubrimiento en LAN):", "Actualizar", "Detener servidor",
     "Vista previa del codigo QR", "Activo \u2014 2 dispositivo(s) emparejado(s)"},
};

TEST(MobileSyncSessionDialogTest, NewDialogShowsTheStoppedStateInEachLanguage) {
  for (const LanguageTexts& t : LANGUAGES) {
    // Names the language in a failure message, as the same expectations run once per language.
    SCOPED_TRACE(t.language);
    MobileSyncSessionDialog dialog(QString::fromLatin1(t.language));
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(t.title));
    EXPECT_EQ(dialog.width(), MOBILE_SYNC_DIALOG_WIDTH);
    EXPECT_EQ(label_text(dialog, "mobile_sync_summary"), QString::fromUtf8(t.inactive));
    for (const char* name : VALUE_LABELS)
      EXPECT_EQ(label_text(dialog, name), QStringLiteral("-")) << name;
    EXPECT_EQ(label_text(dialog, "mobile_sync_warning"), QString());
    // The two views of the payload differ when there is none: the box shows an empty JSON object,
    // while the QR widget holds no text at all and shows its placeholder message.
    EXPECT_EQ(payload_text(dialog), QStringLiteral("{}"));
    EXPECT_EQ(dialog.qr_widget()->payload_text(), QString());
    EXPECT_EQ(dialog.qr_widget()->message(), QString::fromUtf8(t.placeholder));

    EXPECT_EQ(dialog.findChild<QGroupBox*>("mobile_sync_details")->title(),
              QString::fromUtf8(t.details));
    EXPECT_EQ(dialog.findChild<QGroupBox*>("mobile_sync_qr_group")->title(),
              QString::fromUtf8(t.qr));
    EXPECT_EQ(dialog.findChild<QGroupBox*>("mobile_sync_payload_group")->title(),
              QString::fromUtf8(t.payload));
    // The form layout is looked up inside the details group, so a layout elsewhere in the dialog
    // cannot be taken for it.
    auto* form = dialog.findChild<QGroupBox*>("mobile_sync_details")->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    // Finds a row's caption through its value label, since only the value's object name is known
    // here. A caption that is not a QLabel gives an empty string, which then fails the comparison.
    const auto row_label = [&](const char* value_name) {
      auto* label = qobject_cast<QLabel*>(
          form->labelForField(dialog.findChild<QLabel*>(QLatin1String(value_name))));
      return label ? label->text() : QString();
    };
    EXPECT_EQ(row_label("mobile_sync_code"), QString::fromUtf8(t.code_label));
    EXPECT_EQ(row_label("mobile_sync_zeroconf"), QString::fromUtf8(t.zeroconf_label));
    EXPECT_EQ(dialog.refresh_button()->text(), QString::fromUtf8(t.refresh));
    EXPECT_EQ(dialog.stop_button()->text(), QString::fromUtf8(t.stop));
  }
}

TEST(MobileSyncSessionDialogTest, StatusFillsEveryRowInEachLanguage) {
  for (const LanguageTexts& t : LANGUAGES) {
    SCOPED_TRACE(t.language);
    MobileSyncSessionDialog dialog(QString::fromLatin1(t.language));
    // The count of 2 is what the active_two text expects.
    dialog.set_status(make_status(), 2);
    EXPECT_EQ(label_text(dialog, "mobile_sync_summary"), QString::fromUtf8(t.active_two));
    EXPECT_EQ(label_text(dialog, "mobile_sync_code"), QStringLiteral("482913"));
    EXPECT_EQ(label_text(dialog, "mobile_sync_expires"),
              QStringLiteral("2026-12-16T09:10:00.000000Z"));
    // The addresses are joined with a comma and a space, in the order of the status.
    EXPECT_EQ(label_text(dialog, "mobile_sync_addresses"),
              QStringLiteral("192.168.1.34, 10.0.0.7"));
    EXPECT_EQ(label_text(dialog, "mobile_sync_port"), QStringLiteral("40123"));
    // No catalog text exists for the announcement row: the same words in
    // both languages.
    EXPECT_EQ(label_text(dialog, "mobile_sync_zeroconf"), QStringLiteral("enabled"));
    // This text comes from the payload's api_base_url, not from host and port: the next test
    // removes that key and the row falls back to "-".
    EXPECT_EQ(label_text(dialog, "mobile_sync_api_base"),
              QStringLiteral("https://192.168.1.34:40123/api/mobile/v1"));
    EXPECT_EQ(label_text(dialog, "mobile_sync_warning"), QString());
  }
}

TEST(MobileSyncSessionDialogTest, RowsForMissingAddressesAnnouncementAndApiBase) {
  // One change to an otherwise full status and the single label it should affect. The change is a
  // plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* name;
    void (*change)(sync::MobileSyncServerStatus&);
    const char* label;
    QString expected;
  };
  const Case cases[] = {
      {"no advertised address shows the host",
       [](sync::MobileSyncServerStatus& s) { s.advertised_addresses.clear(); },
       "mobile_sync_addresses", QStringLiteral("192.168.1.34")},
      {"no announcement", [](sync::MobileSyncServerStatus& s) { s.advertisement_enabled = false; },
       "mobile_sync_zeroconf", QStringLiteral("disabled")},
      {"payload without api base",
       [](sync::MobileSyncServerStatus& s) { s.pairing_payload.erase("api_base_url"); },
       "mobile_sync_api_base", QStringLiteral("-")},
      {"empty api base",
       [](sync::MobileSyncServerStatus& s) { s.pairing_payload["api_base_url"] = ""; },
       "mobile_sync_api_base", QStringLiteral("-")},
      {"LAN warning",
       [](sync::MobileSyncServerStatus& s) { s.lan_warning = std::string(sync::LAN_WARNING_TEXT); },
       "mobile_sync_warning", QString::fromUtf8(sync::LAN_WARNING_TEXT.data())},
  };
  // The expected texts are the same for both languages, so this also pins that these rows and the
  // LAN warning are not translated.
  for (const char* language : {"en", "es"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.name);
      MobileSyncSessionDialog dialog(QString::fromLatin1(language));
      // Built anew for every case, so that a cleared list or an erased key does not leak into the
      // next one.
      sync::MobileSyncServerStatus status = make_status();
      c.change(status);
      dialog.set_status(status, 0);
      EXPECT_EQ(label_text(dialog, c.label), c.expected);
    }
  }
}

// The same payload is written in two forms. The box keeps the order in which the keys were added
// and indents by two spaces; the QR text drops the whitespace and sorts the keys.
TEST(MobileSyncSessionDialogTest, PayloadBoxIsIndentedJsonAndTheQrTextIsCompactAndSorted) {
  MobileSyncSessionDialog dialog(QStringLiteral("en"));
  sync::MobileSyncServerStatus status = make_status();
  Json payload = Json::object();
  payload["protocol_version"] = "1";
  payload["host"] = "equipo-\xc3\xb1";
  payload["port"] = 8443;
  // Two strings in braces become a JSON array, not a key with its value, as the expected texts
  // below show.
  payload["advertised_addresses"] = {"192.168.1.20", "10.0.0.5"};
  status.pairing_payload = payload;
  dialog.set_status(status, 0);
  EXPECT_EQ(payload_text(dialog), QStringLiteral("{\n"
                                                 "  \"protocol_version\": \"1\",\n"
                                                 "  \"host\": \"equipo-\\u00f1\",\n"
                                                 "  \"port\": 8443,\n"
                                                 "  \"advertised_addresses\": [\n"
                                                 "    \"192.168.1.20\",\n"
                                                 "    \"10.0.0.5\"\n"
                                                 "  ]\n"
                                                 "}"));
  // Sorting moves advertised_addresses from last to first and puts port before protocol_version,
  // because "po" comes before "pr".
  EXPECT_EQ(
      dialog.qr_widget()->payload_text(),
      QStringLiteral("{\"advertised_addresses\":[\"192.168.1.20\",\"10.0.0.5\"],"
                     "\"host\":\"equipo-\\u00f1\",\"port\":8443,\"protocol_version\":\"1\"}"));
  EXPECT_FALSE(dialog.qr_widget()->matrix().empty());
}

TEST(MobileSyncSessionDialogTest, UnchangedStatusKeepsTheSelectionAndAChangedOneRedraws) {
  MobileSyncSessionDialog dialog(QStringLiteral("en"));
  auto* box = dialog.findChild<QPlainTextEdit*>(QStringLiteral("mobile_sync_payload"));
  const sync::MobileSyncServerStatus first = make_status("111111", "tok-first-AAAAAAAAAAAAAA");
  dialog.set_status(first, 0);
  // A copy, so it still holds the first symbol after the dialog has drawn another one.
  const QrMatrix first_matrix = dialog.qr_widget()->matrix();
  const QString first_qr = dialog.qr_widget()->payload_text();

  QTextCursor cursor = box->textCursor();
  // Position 4 is the opening quote of the first key, after the brace, the line break and two
  // spaces. Up to position 30 the selection covers 26 characters and runs over the end of that
  // line.
  cursor.setPosition(4);
  cursor.setPosition(30, QTextCursor::KeepAnchor);
  box->setTextCursor(cursor);
  const QString selected = box->textCursor().selectedText();
  // With an empty selection the comparison after the repeated statuses would hold whatever the
  // dialog did.
  ASSERT_FALSE(selected.isEmpty());

  // The owner's ticks: the same status, a new device count.
  dialog.set_status(first, 0);
  dialog.set_status(first, 1);
  // Setting the box's text again would reset the cursor and drop the selection, so a kept
  // selection shows that the box was left alone while the count in the summary moved from 0 to 1.
  EXPECT_EQ(box->textCursor().selectedText(), selected);
  EXPECT_EQ(dialog.qr_widget()->matrix(), first_matrix);
  EXPECT_EQ(label_text(dialog, "mobile_sync_summary"),
            QString::fromUtf8("Active \u2014 1 device(s) paired"));

  // A refresh: a new code and token.
  const sync::MobileSyncServerStatus second = make_status("222222", "tok-second-BBBBBBBBBBBBB");
  dialog.set_status(second, 1);
  // The lost selection is the sign that the box's text was really replaced.
  EXPECT_FALSE(box->textCursor().hasSelection());
  EXPECT_TRUE(payload_text(dialog).contains(QStringLiteral("tok-second-BBBBBBBBBBBBB")));
  EXPECT_NE(dialog.qr_widget()->payload_text(), first_qr);
  EXPECT_TRUE(dialog.qr_widget()->payload_text().contains(QStringLiteral("222222")));
  EXPECT_NE(dialog.qr_widget()->matrix(), first_matrix);
  EXPECT_EQ(label_text(dialog, "mobile_sync_code"), QStringLiteral("222222"));

  // Stopped: back to the inactive state.
  dialog.set_status(std::nullopt);
  // Every part must go back to what a new dialog shows; a leftover code, payload or symbol would
  // offer a pairing that has ended.
  EXPECT_EQ(label_text(dialog, "mobile_sync_summary"),
            QStringLiteral("Server is not running. Start it from the Mobile menu."));
  for (const char* name : VALUE_LABELS)
    EXPECT_EQ(label_text(dialog, name), QStringLiteral("-")) << name;
  EXPECT_EQ(payload_text(dialog), QStringLiteral("{}"));
  EXPECT_EQ(dialog.qr_widget()->message(), QStringLiteral("QR code preview"));
  EXPECT_TRUE(dialog.qr_widget()->matrix().empty());
}

TEST(MobileSyncSessionDialogTest, CloseHidesTheDialogAndKeepsIt) {
  MobileSyncSessionDialog dialog(QStringLiteral("en"));
  dialog.set_status(make_status(), 0);
  dialog.show();
  // The click below needs a window that is on screen and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* close = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  // The dialog lives on the stack, so closing may only hide it: deleting itself would destroy it
  // twice. The code label also shows that hiding does not clear the status.
  EXPECT_EQ(label_text(dialog, "mobile_sync_code"), QStringLiteral("482913"));
}

TEST(MobileSyncSessionDialogTest, TheWholeSymbolOfARealPayloadIsVisibleOnceShown) {
  MobileSyncSessionDialog dialog(QStringLiteral("en"));
  // Code, token and two times. Both times are simply now, as this test looks only at the size and
  // place of the symbol.
  sync::PairingState pairing{"482913", "abcdefghijklmnopqrstuvwx", std::chrono::system_clock::now(),
                             std::chrono::system_clock::now()};
  sync::MobileSyncServerStatus status = make_status();
  // The payload comes from the function the sync code itself provides, so the symbol is as dense
  // as a real one and not as small as a shortened sample would make it.
  status.pairing_payload = sync::build_pairing_payload(
      "192.168.1.34", 40123, pairing, {"192.168.1.34", "10.0.0.7"}, std::string(64, 'f'));
  dialog.set_status(status, 0);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Gives the event loop time to finish resizing and layout after the first exposure, before the
  // geometry is read.
  QTest::qWait(50);
  PairingQrWidget* qr = dialog.qr_widget();
  // The matrix has one row per module, so its size is the number of modules along one side.
  const QrLayout layout = qr_layout(qr->size(), static_cast<int>(qr->matrix().size()));
  const QRect symbol(layout.left, layout.top, layout.symbol_side, layout.symbol_side);
  // The symbol's rectangle is in the widget's own coordinates, as is rect(), so no mapping is
  // needed.
  EXPECT_TRUE(qr->rect().contains(symbol)) << qr->width() << "x" << qr->height();
  // Nothing above the widget cuts it off.
  const QRect visible = qr->visibleRegion().boundingRect();
  // The visible region is what remains after the parents have clipped the widget. A symbol that
  // fits the widget's rectangle still fails here if an enclosing widget is too small.
  EXPECT_TRUE(visible.contains(symbol))
      << visible.x() << "," << visible.y() << " " << visible.width() << "x" << visible.height();
}

}  // namespace
}  // namespace kelvo::ui
