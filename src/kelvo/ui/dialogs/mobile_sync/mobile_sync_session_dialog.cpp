/*
 * Displays the state of the sync server in labels, a QR code and a read-only text box. The
 * constructor builds the widgets and ends with `set_status(nullopt)`, so the stopped state and the
 * initial state share one path. Later calls of `set_status` write the labels directly and pass the
 * status on to `show_payload`, which compares it with `shown_` before it redraws the QR code and
 * the text. Showing the window also measures its wrapped texts and enlarges it where needed.
 */
#include "kelvo/ui/dialogs/mobile_sync/mobile_sync_session_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "kelvo/i18n/i18n.hpp"
#include "kelvo/sync/json.hpp"
#include "kelvo/sync/mobile_sync_service.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/dialogs/mobile_sync/pairing_qr_widget.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

// Stands in a value label while there is nothing to show: with the server stopped, or for a
// payload without an API base URL.
const QString NO_VALUE = QStringLiteral("-");

QLabel* named_label(const QString& text, const char* name, QWidget* parent,
                    bool word_wrap = false) {
  QLabel* label = ui::plain_label(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(word_wrap);
  return label;
}

// The payload box asks for a few lines only: its group takes the spare
// height, and the QR code above it needs its room first.
class PayloadBox final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  // Keeps the usual width but asks for six text lines of height: with a line spacing of 16 pixels
  // the hint is 96. The layout can still make the box taller.
  QSize sizeHint() const override {
    return {QPlainTextEdit::sizeHint().width(), 6 * fontMetrics().lineSpacing()};
  }
};

// Compares field by field. A status field that is shown by the QR code or the payload box must be
// listed here, or a change in it alone would not redraw them.
bool same_status(const sync::MobileSyncServerStatus& a, const sync::MobileSyncServerStatus& b) {
  return a.service_name == b.service_name && a.protocol_version == b.protocol_version &&
         a.host == b.host && a.port == b.port && a.pairing_code == b.pairing_code &&
         a.pairing_token == b.pairing_token && a.pairing_expires_at == b.pairing_expires_at &&
         a.advertisement_enabled == b.advertisement_enabled &&
         a.advertised_addresses == b.advertised_addresses &&
         a.transport_scheme == b.transport_scheme &&
         a.tls_fingerprint_sha256 == b.tls_fingerprint_sha256 && a.lan_warning == b.lan_warning &&
         a.pairing_payload == b.pairing_payload;
}

// Two stopped states count as equal. After the first check both sides are set or both are empty,
// so testing `a` is enough before both are dereferenced.
bool same_shown(const std::optional<sync::MobileSyncServerStatus>& a,
                const std::optional<sync::MobileSyncServerStatus>& b) {
  if (a.has_value() != b.has_value())
    return false;
  return !a || same_status(*a, *b);
}

}  // namespace

MobileSyncSessionDialog::MobileSyncSessionDialog(const QString& language, QWidget* parent)
    : QDialog(parent), language_(language) {
  setObjectName(QStringLiteral("mobile_sync_session_dialog"));
  setWindowTitle(text("mobile.sync.dialog.title"));
  setModal(false);
  // This is the starting size; `fit_height` enlarges it on showing if the content needs more.
  resize(MOBILE_SYNC_DIALOG_WIDTH, MOBILE_SYNC_DIALOG_HEIGHT);

  auto* layout = new QVBoxLayout(this);
  summary_ = named_label(text("mobile.sync.dialog.summary"), "mobile_sync_summary", this, true);
  layout->addWidget(summary_);

  auto* details = new QGroupBox(text("mobile.sync.dialog.details"), this);
  details->setObjectName(QStringLiteral("mobile_sync_details"));
  auto* form = new QFormLayout(details);
  // Adds a form row whose value starts as a dash and returns the value label, which the caller
  // keeps for `set_status`.
  const auto row = [&](const char* label_key, const char* name, bool word_wrap = false) {
    QLabel* value = named_label(NO_VALUE, name, details, word_wrap);
    form->addRow(text(label_key), value);
    return value;
  };
  code_ = row("mobile.sync.dialog.code", "mobile_sync_code");
  expires_ = row("mobile.sync.dialog.expires", "mobile_sync_expires");
  addresses_ = row("mobile.sync.dialog.addresses", "mobile_sync_addresses");
  port_ = row("mobile.sync.dialog.port", "mobile_sync_port");
  zeroconf_ = row("mobile.sync.dialog.zeroconf", "mobile_sync_zeroconf");
  api_base_ = row("mobile.sync.dialog.api_base", "mobile_sync_api_base", true);
  layout->addWidget(details);

  auto* qr_group = new QGroupBox(text("mobile.sync.dialog.qr"), this);
  qr_group->setObjectName(QStringLiteral("mobile_sync_qr_group"));
  auto* qr_layout = new QVBoxLayout(qr_group);
  qr_layout->addWidget(
      named_label(text("mobile.sync.dialog.qr_hint"), "mobile_sync_qr_hint", qr_group, true));
  qr_ = new PairingQrWidget(language_, qr_group);
  qr_layout->addWidget(qr_);
  warning_ = named_label(QString(), "mobile_sync_warning", qr_group, true);
  qr_layout->addWidget(warning_);
  layout->addWidget(qr_group);

  auto* payload_group = new QGroupBox(text("mobile.sync.dialog.payload"), this);
  payload_group->setObjectName(QStringLiteral("mobile_sync_payload_group"));
  auto* payload_layout = new QVBoxLayout(payload_group);
  payload_layout->addWidget(named_label(text("mobile.sync.dialog.payload_hint"),
                                        "mobile_sync_payload_hint", payload_group, true));
  payload_ = new PayloadBox(payload_group);
  payload_->setObjectName(QStringLiteral("mobile_sync_payload"));
  payload_->setReadOnly(true);
  payload_layout->addWidget(payload_);
  // The payload group is the one item here with a stretch factor, so extra window height goes to
  // it and not to the QR code.
  layout->addWidget(payload_group, 1);

  auto* actions = new QHBoxLayout();
  refresh_button_ = new QPushButton(text("mobile.sync.dialog.refresh"), this);
  refresh_button_->setObjectName(QStringLiteral("refresh_button"));
  stop_button_ = new QPushButton(text("mobile.sync.dialog.stop"), this);
  stop_button_->setObjectName(QStringLiteral("stop_button"));
  actions->addWidget(refresh_button_);
  actions->addWidget(stop_button_);
  actions->addStretch(1);
  layout->addLayout(actions);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("mobile_sync_close_box"));
  // The Close button has the reject role and so arrives as `rejected`. It hides the window and
  // leaves the server running; stopping is left to the stop button.
  connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::hide);
  layout->addWidget(buttons);

  // `shown_` is still unset here, so this first call does draw the placeholder and the empty
  // payload.
  set_status(std::nullopt);
}

// The height is fitted at every showing, so texts that changed while the window was hidden are
// measured when it comes back.
void MobileSyncSessionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  fit_height();
}

void MobileSyncSessionDialog::fit_height() {
  // The wrapped labels make the layout's height depend on its width, which
  // the window's minimum size does not follow: without this the groups are
  // squeezed and the QR code is cut off.
  layout()->activate();
  int needed = layout()->totalHeightForWidth(width());
  // The height is capped at the screen's free area. If the content needs 700 pixels and the screen
  // offers 680, the window gets 680.
  if (const QScreen* shown_on = screen())
    needed = std::min(needed, shown_on->availableGeometry().height());
  // The window is enlarged but not shrunk, which keeps a larger height chosen by the user.
  if (needed > height())
    resize(width(), needed);
}

QString MobileSyncSessionDialog::text(const char* key) const {
  return catalog_text(key, language_);
}

void MobileSyncSessionDialog::set_status(const std::optional<sync::MobileSyncServerStatus>& status,
                                         std::size_t device_count) {
  if (!status) {
    summary_->setText(text("mobile.sync.dialog.inactive"));
    // The values of the last session are wiped, so an old pairing code does not stay visible after
    // the server stops.
    for (QLabel* value : {code_, expires_, addresses_, port_, zeroconf_, api_base_})
      value->setText(NO_VALUE);
    warning_->clear();
    show_payload(status);
    return;
  }
  summary_->setText(catalog_text("mobile.sync.dialog.summary_active", language_, {},
                                 {{"device_count", static_cast<std::int64_t>(device_count)}}));
  code_->setText(qs(status->pairing_code));
  expires_->setText(qs(status->pairing_expires_at));
  QStringList addresses;
  for (const std::string& address : status->advertised_addresses)
    addresses << qs(address);
  // Without advertised addresses the server's own host is shown, so the row still names an
  // address.
  addresses_->setText(addresses.isEmpty() ? qs(status->host)
                                          : addresses.join(QStringLiteral(", ")));
  port_->setText(QString::number(status->port));
  // These two keys have no catalog text: the default words show in every
  // language.
  zeroconf_->setText(status->advertisement_enabled
                         ? catalog_text("mobile.sync.zeroconf.enabled", language_, "enabled")
                         : catalog_text("mobile.sync.zeroconf.disabled", language_, "disabled"));
  const Json& payload = status->pairing_payload;
  // `find` is asked of an object only. For any other payload the iterator is set to `end()`, so
  // the test below fails and the dash is shown. The same happens when the key is absent or its
  // value is not a string.
  const auto api_base = payload.is_object() ? payload.find("api_base_url") : payload.end();
  const QString api_base_text = api_base != payload.end() && api_base->is_string()
                                    ? qs(api_base->get<std::string>())
                                    : QString();
  api_base_->setText(api_base_text.isEmpty() ? NO_VALUE : api_base_text);
  warning_->setText(qs(status->lan_warning));
  show_payload(status);
}

void MobileSyncSessionDialog::show_payload(
    const std::optional<sync::MobileSyncServerStatus>& status) {
  // `shown_` has two levels: the outer one is unset until something was drawn, the inner one is
  // empty for a stopped server. The first call therefore passes this test whatever the status is,
  // and a repeated equal status returns here.
  if (shown_ && same_shown(*shown_, status))
    return;
  shown_ = status;
  if (!status) {
    qr_->set_payload(QString());
    payload_->setPlainText(QStringLiteral("{}"));
    return;
  }
  // The QR code and the box are made from the same payload but written differently: the code takes
  // the serialisation meant for it, the box an indented JSON text for reading and copying.
  qr_->set_payload(qs(sync::serialize_pairing_payload_for_qr(status->pairing_payload)));
  payload_->setPlainText(qs(sync::write_json(status->pairing_payload, sync::JsonStyle::Indented)));
}

}  // namespace kelvo::ui
