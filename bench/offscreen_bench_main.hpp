#pragma once

// The main of a benchmark program that drives real widgets: the offscreen
// platform unless the environment names another, the program's theme, and
// the benchmarks of the command line.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>
#include <cstdio>

#include "kelvo/ui/common/theme.hpp"

namespace kelvo::bench {

// The offscreen platform says on every show that it cannot pass size hints
// on; the figures are easier to read without it.
inline void quiet_platform_notes(QtMsgType type, const QMessageLogContext&,
                                 const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints")))
    return;
  std::fprintf(stderr, "%d: %s\n", static_cast<int>(type), qPrintable(message));
}

inline int run_offscreen_benchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet_platform_notes);
  QApplication app(argc, argv);
  kelvo::ui::theme::apply_theme(QStringLiteral("dark_teal.xml"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kelvo::bench
