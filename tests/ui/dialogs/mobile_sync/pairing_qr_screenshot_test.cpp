// The review picture of the sync session dialog, read back by an
// independent QR decoder: the code a phone scans must carry exactly the
// pairing text, the pairing payload in its compact, key-sorted form.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "support/temp_dir.hpp"

namespace {

// The text of the widget of that object name in the picture's widget list.
QString widget_text(const QJsonArray& widgets, const QString& name) {
  for (const QJsonValue& item : widgets) {
    if (item.toObject().value(QStringLiteral("objectName")).toString() == name)
      return item.toObject().value(QStringLiteral("text")).toString();
  }
  return {};
}

TEST(PairingQrScreenshotTest, ThePictureDecodesToThePairingText) {
  const QString decoder = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  ASSERT_FALSE(decoder.isEmpty()) << "zbarimg (zbar-tools) is missing: run scripts/setup";
  struct Case {
    const char* theme;
    const char* language;
  };
  for (const Case& c : {Case{"dark_teal.xml", "en"}, Case{"light_blue.xml", "es"}}) {
    SCOPED_TRACE(std::string(c.theme) + " " + c.language);
    kelvo::test::TempDir out;
    const QString folder = QString::fromStdString(out.path().string());
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(KELVO_SCREENSHOT_TOOL),
               {folder, QStringLiteral("mobile_sync_session_dialog"), QString::fromLatin1(c.theme),
                QString::fromLatin1(c.language)});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0);

    const QString stem = folder + QStringLiteral("/mobile_sync_session_dialog-") +
                         QString::fromLatin1(c.theme).remove(QStringLiteral(".xml")) +
                         QLatin1Char('-') + QString::fromLatin1(c.language);
    QFile listing(stem + QStringLiteral(".json"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QJsonArray widgets = QJsonDocument::fromJson(listing.readAll()).array();
    const QString payload_box = widget_text(widgets, QStringLiteral("mobile_sync_payload"));
    const QJsonDocument payload = QJsonDocument::fromJson(payload_box.toUtf8());
    ASSERT_TRUE(payload.isObject()) << payload_box.toStdString();
    ASSERT_EQ(payload.object().value(QStringLiteral("pairing_code")).toString(),
              widget_text(widgets, QStringLiteral("mobile_sync_code")));
    // Qt writes objects with their keys sorted and no blanks; the payload is
    // plain ASCII, so this is the pairing text itself.
    const QByteArray expected = payload.toJson(QJsonDocument::Compact);
    ASSERT_GT(expected.size(), 200);

    QProcess decode;
    decode.start(decoder, {QStringLiteral("--raw"), QStringLiteral("-q"), stem + ".png"});
    ASSERT_TRUE(decode.waitForFinished(60000));
    ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    QByteArray decoded = decode.readAllStandardOutput();
    if (decoded.endsWith('\n'))
      decoded.chop(1);
    EXPECT_EQ(decoded.toStdString(), expected.toStdString());
  }
}

}  // namespace
