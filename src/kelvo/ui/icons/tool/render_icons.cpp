// Renders the SVG sources of the window's pictures into the PNG files the
// program loads. Run by hand after changing a source:
//   cmake --build build --target kelvo_render_icons
//   QT_QPA_PLATFORM=offscreen build/src/kelvo/ui/kelvo_render_icons src/kelvo/ui/icons
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>

namespace {

// Reads from the sources/ subfolder and writes straight into the folder itself. A failure is
// printed and returned as false, so the caller can go on to the next picture.
bool render(const QDir& folder, const QString& source, const QString& target, QSize size) {
  QImageReader reader(folder.filePath(QStringLiteral("sources/") + source));
  // Must come before read(): the SVG is then drawn at the target size instead of being stretched
  // as pixels afterwards.
  reader.setScaledSize(size);
  const QImage image = reader.read();
  if (image.isNull() || !image.save(folder.filePath(target), "PNG")) {
    std::fprintf(stderr, "cannot render %s: %s\n", qPrintable(source),
                 qPrintable(reader.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt looks up its image format plugins through the application's library paths, so this exists
  // before any reader does.
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvo_render_icons ICONS_FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  bool ok = true;
  for (const char* name :
       {"brenvo", "brenvo-new-year", "brenvo-patria", "brenvo-halloween", "brenvo-christmas"}) {
    const QString stem = QString::fromLatin1(name);
    // render() stands left of && so that it still runs when ok is already false; one failed
    // picture doesn't skip the rest, yet the exit code ends as 1.
    ok = render(folder, stem + QStringLiteral(".svg"), stem + QStringLiteral(".png"), {164, 164}) &&
         ok;
  }
  ok = render(folder, QStringLiteral("app-icon.svg"), QStringLiteral("256x256.png"), {256, 256}) &&
       ok;
  ok = render(folder, QStringLiteral("maker-logo.svg"), QStringLiteral("TarselLogoSmall.png"),
              {264, 66}) &&
       ok;
  ok = render(folder, QStringLiteral("duplicate.svg"), QStringLiteral("duplicate.png"), {64, 64}) &&
       ok;
  // QFile::copy refuses to overwrite an existing file, so the previous copy has to go first.
  QFile::remove(folder.filePath(QStringLiteral("scalable.svg")));
  ok = QFile::copy(folder.filePath(QStringLiteral("sources/app-icon.svg")),
                   folder.filePath(QStringLiteral("scalable.svg"))) &&
       ok;
  return ok ? 0 : 1;
}
