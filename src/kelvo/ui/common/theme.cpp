/*
 * Combines eight accent colours with a dark and a light set of neutral colours into sixteen theme
 * specs, and puts one of them on the running application. The specs are built on first use and
 * kept for the rest of the run; the id list, the lookup and the fallback to the default all read
 * that one list. Applying a theme goes from id to normalised id to spec, and the spec then feeds
 * both a palette and a style sheet filled in from a template, so the two agree on their colours.
 */
#include "kelvo/ui/common/theme.hpp"

#include <QApplication>
#include <QStyleFactory>
#include <array>
#include <utility>

namespace kelvo::ui::theme {
namespace {

// One accent in two shades, since `primary` serves as a fill under near-black text in dark themes
// and under white text in light ones.
struct Accent {
  const char* name;
  const char* dark_primary;
  const char* light_primary;
};

// The order here is the order of the theme ids within each half of the list. A name becomes part
// of an id, so renaming one makes ids stored under the old name fall back to the default; "teal"
// must stay as long as `DEFAULT_THEME` names it.
constexpr std::array<Accent, 8> ACCENTS{{
    {"teal", "#1DE9B6", "#00897B"},
    {"blue", "#448AFF", "#1E88E5"},
    {"cyan", "#4DD0E1", "#00ACC1"},
    {"amber", "#FFD740", "#FFA000"},
    {"pink", "#FF4081", "#E91E63"},
    {"purple", "#BA68C8", "#8E24AA"},
    {"red", "#FF5252", "#E53935"},
    {"green", "#00E676", "#43A047"},
}};

// Only the primary colour and its lighter form depend on the accent; the other colours are shared
// by the themes of the same darkness. The id is put together from the parts, so "teal" with `dark`
// set gives "dark_teal.xml".
ThemeSpec make_spec(const Accent& accent, bool dark) {
  ThemeSpec spec;
  spec.id = QString::fromLatin1(dark ? "dark_" : "light_") + QString::fromLatin1(accent.name) +
            QStringLiteral(".xml");
  spec.dark = dark;
  spec.primary = QColor(QString::fromLatin1(dark ? accent.dark_primary : accent.light_primary));
  if (dark) {
    // `lighter` scales the HSV value and takes any excess out of the saturation. For dark teal,
    // #1DE9B6 has value 233, and 233 * 1.25 is about 291, above 255, so the result turns paler as
    // well as brighter.
    spec.primary_light = spec.primary.lighter(125);
    spec.on_primary = QColor(QStringLiteral("#101418"));
    spec.window = QColor(QStringLiteral("#1E2329"));
    spec.base = QColor(QStringLiteral("#161A1F"));
    spec.alt = QColor(QStringLiteral("#2A313A"));
    spec.mid = QColor(QStringLiteral("#4A5563"));
    spec.text = QColor(QStringLiteral("#E6EAF0"));
    spec.text_muted = QColor(QStringLiteral("#9FB3C8"));
  } else {
    spec.primary_light = spec.primary.lighter(160);
    spec.on_primary = QColor(QStringLiteral("#FFFFFF"));
    spec.window = QColor(QStringLiteral("#F5F6F8"));
    spec.base = QColor(QStringLiteral("#FFFFFF"));
    spec.alt = QColor(QStringLiteral("#E9ECF0"));
    spec.mid = QColor(QStringLiteral("#B8C0CC"));
    spec.text = QColor(QStringLiteral("#1F2933"));
    spec.text_muted = QColor(QStringLiteral("#52606D"));
  }
  return spec;
}

// Built once on the first call and never changed afterwards, so references to the list stay valid
// until the program ends.
const std::vector<ThemeSpec>& all_specs() {
  static const std::vector<ThemeSpec> specs = [] {
    std::vector<ThemeSpec> out;
    // Darkness is the outer loop: entries 0 to 7 are the dark themes and 8 to 15 the light ones,
    // each half in accent order.
    for (bool dark : {true, false}) {
      for (const auto& accent : ACCENTS)
        out.push_back(make_spec(accent, dark));
    }
    return out;
  }();
  return specs;
}

// Placeholders are "{name}"; every name below is filled by style_sheet_for.
constexpr const char* SHEET_TEMPLATE = R"(
QPushButton {
  background: {alt}; color: {text}; border: 1px solid {mid}; border-radius: 4px;
  padding: 5px 12px;
}
QPushButton:hover { border-color: {primary}; }
QPushButton:pressed { background: {primary}; color: {on_primary}; }
QPushButton:disabled { color: {text_muted}; border-color: {alt}; }
QLineEdit, QComboBox, QAbstractSpinBox, QDateEdit, QTextEdit, QPlainTextEdit {
  background: {base}; color: {text}; border: 1px solid {mid}; border-radius: 4px;
  padding: 3px 6px; selection-background-color: {primary}; selection-color: {on_primary};
}
QLineEdit:focus, QComboBox:focus, QAbstractSpinBox:focus, QDateEdit:focus,
QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid {primary}; }
QLineEdit:disabled, QComboBox:disabled, QAbstractSpinBox:disabled, QDateEdit:disabled,
QTextEdit:disabled, QPlainTextEdit:disabled {
  background: {alt}; color: {text_muted}; border: 1px dashed {mid};
}
QListView::item, QListWidget::item { padding: 6px 8px; border-radius: 4px; color: {text}; }
QListView::item:hover, QListWidget::item:hover { background: {alt}; }
QListView::item:selected, QListWidget::item:selected {
  background: {primary}; color: {on_primary};
}
QTableView {
  background: {base}; alternate-background-color: {alt}; gridline-color: {mid};
  selection-background-color: {primary}; selection-color: {on_primary};
}
QHeaderView::section {
  background: {alt}; color: {text}; border: none; border-bottom: 2px solid {primary};
  padding: 4px 6px;
}
QTabBar::tab { background: {alt}; color: {text}; padding: 6px 14px; border: none; }
QTabBar::tab:selected { color: {primary}; border-bottom: 2px solid {primary}; }
QMenuBar { background: {window}; color: {text}; }
QMenuBar::item:selected, QMenu::item:selected { background: {primary}; color: {on_primary}; }
QMenu { background: {base}; color: {text}; border: 1px solid {mid}; }
QProgressBar { border: 1px solid {mid}; border-radius: 4px; text-align: center; }
QProgressBar::chunk { background: {primary}; }
QCheckBox::indicator, QRadioButton::indicator {
  width: 14px; height: 14px; background: {base}; border: 1px solid {text_muted};
}
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: {primary}; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked {
  background: {primary}; border: 1px solid {primary};
}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled {
  background: {alt}; border: 1px dashed {mid};
}
QCheckBox:disabled, QRadioButton:disabled, QLabel:disabled { color: {text_muted}; }
QScrollBar:vertical { background: {window}; width: 10px; margin: 0; }
QScrollBar:horizontal { background: {window}; height: 10px; margin: 0; }
QScrollBar::handle { background: {mid}; border-radius: 4px; min-height: 20px; min-width: 20px; }
QScrollBar::handle:hover { background: {primary}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QToolTip { background: {base}; color: {text}; border: 1px solid {primary}; }
QGroupBox { border: 1px solid {mid}; border-radius: 4px; margin-top: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; color: {primary}; }
QStatusBar { background: {window}; color: {text_muted}; }
)";

}  // namespace

// Taken from the specs rather than written out a second time, so an offered id always has a spec
// behind it.
const QStringList& available_themes() {
  static const QStringList ids = [] {
    QStringList out;
    for (const auto& spec : all_specs())
      out.push_back(spec.id);
    return out;
  }();
  return ids;
}

// Exact, case-sensitive match; an unknown id gives nothing. Callers that need a theme in any case
// pass the id through `normalize_theme` first.
std::optional<ThemeSpec> theme_by_id(const QString& id) {
  for (const auto& spec : all_specs()) {
    if (spec.id == id)
      return spec;
  }
  return std::nullopt;
}

QString normalize_theme(const QString& id) {
  return available_themes().contains(id) ? id : QString::fromLatin1(DEFAULT_THEME);
}

// Works on the text alone and does not check that the theme exists. An id without the ".xml"
// ending keeps its whole text.
QString theme_label(const QString& id) {
  QString stem = id;
  if (stem.endsWith(QStringLiteral(".xml")))
    stem.chop(4);
  QStringList words = stem.split(QLatin1Char('_'));
  // Only the first letter is raised and the rest stays as it is. Two underscores in a row give an
  // empty word, which is skipped here but still leaves its space in the joined label.
  for (auto& word : words) {
    if (!word.isEmpty())
      word = word.left(1).toUpper() + word.mid(1);
  }
  return words.join(QLatin1Char(' '));
}

// Setting a role without naming a group sets it for the active, inactive and disabled groups
// together.
QPalette palette_for(const ThemeSpec& spec) {
  QPalette palette;
  palette.setColor(QPalette::Window, spec.window);
  palette.setColor(QPalette::WindowText, spec.text);
  palette.setColor(QPalette::Base, spec.base);
  palette.setColor(QPalette::AlternateBase, spec.alt);
  palette.setColor(QPalette::ToolTipBase, spec.base);
  palette.setColor(QPalette::ToolTipText, spec.text);
  palette.setColor(QPalette::PlaceholderText, spec.text_muted);
  palette.setColor(QPalette::Text, spec.text);
  palette.setColor(QPalette::Button, spec.alt);
  palette.setColor(QPalette::ButtonText, spec.text);
  palette.setColor(QPalette::BrightText, spec.primary_light);
  palette.setColor(QPalette::Mid, spec.mid);
  // The bevel roles need shades on either side of the button colour. A light theme darkens `mid`
  // for the dark edge (value 204 / 1.3, about 157) and uses the white base for the light edge; a
  // dark theme uses its base for the dark edge and brightens `alt` for the light one (value 58 *
  // 1.3, about 75).
  palette.setColor(QPalette::Dark, spec.dark ? spec.base : spec.mid.darker(130));
  palette.setColor(QPalette::Light, spec.dark ? spec.alt.lighter(130) : spec.base);
  palette.setColor(QPalette::Midlight, spec.alt);
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
  palette.setColor(QPalette::Highlight, spec.primary);
  palette.setColor(QPalette::HighlightedText, spec.on_primary);
  palette.setColor(QPalette::Link, spec.primary);
  palette.setColor(QPalette::LinkVisited, spec.primary_light);
  // Must come after the calls above, which also write the disabled group and would overwrite the
  // muted text.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, spec.text_muted);
  }
  return palette;
}

// Each name includes both braces, so "{text}" cannot match inside "{text_muted}" and the order of
// the fields does not matter. The braces of the style rules are followed by a space or a line
// break and are left alone. A new placeholder in the template needs an entry here and a larger
// array size.
QString style_sheet_for(const ThemeSpec& spec) {
  const std::array<std::pair<const char*, QColor>, 9> fields{{
      {"{primary}", spec.primary},
      {"{primary_light}", spec.primary_light},
      {"{on_primary}", spec.on_primary},
      {"{window}", spec.window},
      {"{base}", spec.base},
      {"{alt}", spec.alt},
      {"{mid}", spec.mid},
      {"{text_muted}", spec.text_muted},
      {"{text}", spec.text},
  }};
  QString sheet = QString::fromLatin1(SHEET_TEMPLATE);
  for (const auto& [name, color] : fields) {
    // HexRgb writes "#rrggbb" without alpha, so a translucent colour would come out opaque in the
    // sheet.
    sheet.replace(QString::fromLatin1(name), color.name(QColor::HexRgb));
  }
  return sheet;
}

// Call it on the GUI thread, as it changes application-wide widget state. It may be called again
// to switch themes while the program runs.
void apply_theme(const QString& id) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The cast also gives null for an application object without widget support, which has no style
  // to set.
  if (app == nullptr)
    return;
  // The spec is dereferenced below without a check. That holds because normalising yields either
  // an offered id or the default, and the default is itself in the list.
  const auto spec = theme_by_id(normalize_theme(id));
  static bool fusion_set = false;
  // The base style is the same for every theme, so it is set on the first call only; later calls
  // replace just the palette and the sheet. `setStyle` takes ownership of the style object.
  if (!fusion_set) {
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
      QApplication::setStyle(fusion);
    fusion_set = true;
  }
  QApplication::setPalette(palette_for(*spec));
  app->setStyleSheet(style_sheet_for(*spec));
}

}  // namespace kelvo::ui::theme
