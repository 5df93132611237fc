// The main window's widget tree: sidebar and page stack above, the footer
// with the logo panel and the prompt area below, and the status bar.
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {
namespace {

// The line is a one-pixel widget filled with the palette's Mid colour, not a shape drawn by
// QFrame, so it follows the palette. The shape argument only picks which side is fixed to one
// pixel and which object name is set; anything but VLine gives a horizontal line.
QFrame* make_line(QFrame::Shape shape, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::NoFrame);
  // With the frame shape off, the background is the only thing painted, and a child widget fills
  // it from its role only when auto-fill is on.
  line->setAutoFillBackground(true);
  line->setBackgroundRole(QPalette::Mid);
  if (shape == QFrame::VLine) {
    line->setFixedWidth(1);
  } else {
    line->setFixedHeight(1);
  }
  line->setObjectName(shape == QFrame::VLine ? QStringLiteral("vline") : QStringLiteral("hline"));
  return line;
}

QLabel* transparent_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  return label;
}

}  // namespace

void MainWindow::build_ui() {
  setCentralWidget(build_central_widget());
  build_status_bar();
}

QWidget* MainWindow::build_central_widget() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The stretch of 1 gives spare height to the content row; the line and the footer keep their own
  // heights.
  layout->addWidget(build_content_row(), 1);
  layout->addWidget(make_line(QFrame::HLine, central));
  layout->addWidget(make_footer());
  return central;
}

QWidget* MainWindow::build_content_row() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(make_sidebar());
  layout->addWidget(make_line(QFrame::VLine, row));
  layout->addWidget(make_stack(), 1);
  // The coordinator takes references to the stack and the list, so it can be built only after
  // make_sidebar() and make_stack() have set both pointers.
  navigation_ = std::make_unique<NavigationCoordinator>(*stack_, *nav_list_);
  return row;
}

QWidget* MainWindow::make_sidebar() {
  sidebar_panel_ = new QFrame(this);
  sidebar_panel_->setObjectName(QStringLiteral("sidebar_panel"));
  // The logo panel in the footer has the same fixed width, so the vertical lines beside the two
  // panels meet in one column.
  sidebar_panel_->setFixedWidth(SIDEBAR_WIDTH);
  auto* layout = new QVBoxLayout(sidebar_panel_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QLabel(text("app.name"), sidebar_panel_);
  header->setObjectName(QStringLiteral("sidebar_header"));
  header->setAlignment(Qt::AlignCenter);
  header->setFont(QFont(QStringLiteral("Arial"), 13, QFont::Bold));
  header->setContentsMargins(0, 10, 0, 10);
  layout->addWidget(header);

  nav_list_ = new QListWidget(sidebar_panel_);
  nav_list_->setObjectName(QStringLiteral("nav_list"));
  nav_list_->setStyleSheet(sidebar_nav_stylesheet());
  nav_list_->setSpacing(1);
  // Rows are added in the order of NAV_KEYS, and retext_sidebar() relies on that to find a row's
  // key by its index.
  for (const char* key : NAV_KEYS)
    nav_list_->addItem(text(key));
  // The first row is selected before the signal is connected: navigate() would otherwise run while
  // the page stack and the navigation coordinator are still to be built.
  nav_list_->setCurrentRow(0);
  connect(nav_list_, &QListWidget::currentRowChanged, this, &MainWindow::navigate);
  layout->addWidget(nav_list_, 1);
  return sidebar_panel_;
}

// Texts are replaced in place, so the selected row stays as it is and no navigation is triggered.
// The loop stops at the shorter of the list and NAV_KEYS.
void MainWindow::retext_sidebar() {
  for (int row = 0; row < nav_list_->count() && row < static_cast<int>(NAV_KEYS.size()); ++row)
    nav_list_->item(row)->setText(text(NAV_KEYS[static_cast<std::size_t>(row)]));
  // No member holds this label, so it is looked up by the object name make_logo_panel() gives it;
  // the two names must stay equal.
  if (auto* title = logo_panel_->findChild<QLabel*>(QStringLiteral("assistant_title")))
    title->setText(text("chat.assistant.title"));
}

QString MainWindow::sidebar_nav_stylesheet() {
  return QStringLiteral("QListWidget{border:none;background:transparent;outline:0;}");
}

namespace {

// Scrolls the page on show up and down only: its width is the page's own
// minimum, so the window widens for a wide page as it would without the
// area, and a change of that minimum (another page shown, wider contents)
// reaches the window's layout.
class PageScrollArea : public QScrollArea {
 public:
  explicit PageScrollArea(QWidget* parent) : QScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

  // The scroll bar's width is counted even while the bar is hidden, so its appearance does not cut
  // into the page. A page at least 900 wide with a bar of 15 asks for 915. The height stays the
  // scroll area's own, which lets the window be shorter than the page.
  QSize minimumSizeHint() const override {
    QSize hint = QScrollArea::minimumSizeHint();
    if (const QWidget* page = widget())
      hint.setWidth(std::max(
          hint.width(), page->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width()));
    return hint;
  }

 protected:
  bool viewportEvent(QEvent* event) override {
    // The page's new minimum width: every widget up to the window asks its
    // layout again.
    if (event->type() == QEvent::LayoutRequest)
      for (QWidget* up = this; up != nullptr && !up->isWindow(); up = up->parentWidget())
        up->updateGeometry();
    return QScrollArea::viewportEvent(event);
  }
};

}  // namespace

QWidget* MainWindow::make_stack() {
  pages_ = std::make_unique<PageStack>(db_, seams_, this);
  stack_ = pages_->widget();
  // Pages can be built after the window, so their signals are connected through this callback when
  // the stack reports one as built.
  pages_->set_on_built([this](int page_id, Page& page) { connect_page(page_id, page); });
  // A page taller than the room the window has on its screen scrolls inside
  // the window rather than growing the window past the screen; a page that
  // fits fills the room as it always did.
  auto* area = new PageScrollArea(this);
  area->setObjectName(QStringLiteral("page_scroll"));
  area->setFrameShape(QFrame::NoFrame);
  // The stack is resized with the viewport, though not below its minimum size, which is when
  // scrolling starts.
  area->setWidgetResizable(true);
  area->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:transparent;}"));
  // This makes the scroll area the stack's parent, and it is the widget that minimumSizeHint()
  // measures.
  area->setWidget(stack_);
  return area;
}

QWidget* MainWindow::make_footer() {
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("footer"));
  // The fixed vertical policy holds the footer at its size hint, capped at 140 pixels below.
  footer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  footer_->setMaximumHeight(140);
  auto* layout = new QHBoxLayout(footer_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Both panels are built after footer_ is set, since the logo panel takes it as its parent.
  layout->addWidget(make_logo_panel());
  layout->addWidget(make_line(QFrame::VLine, footer_));
  layout->addWidget(make_prompt_panel(), 1);
  return footer_;
}

QWidget* MainWindow::make_logo_panel() {
  logo_panel_ = new QFrame(footer_);
  logo_panel_->setObjectName(QStringLiteral("logo_panel"));
  logo_panel_->setFixedWidth(SIDEBAR_WIDTH);
  auto* layout = new QVBoxLayout(logo_panel_);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  layout->setAlignment(Qt::AlignCenter);

  avatar_label_ = transparent_label(QString(), logo_panel_);
  avatar_label_->setObjectName(QStringLiteral("avatar_label"));
  const QString picture = QDir(seams_.icons_folder).filePath(brenvo_asset_name(seams_.today()));
  const QPixmap pixmap(picture);
  // A pixmap is null when the file is missing or cannot be read; the application's name then
  // stands in for the picture.
  if (!pixmap.isNull()) {
    // The picture fits inside 82 by 82 without distortion: one of 200 by 100 becomes 82 by 41.
    avatar_label_->setPixmap(pixmap.scaled(82, 82, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    avatar_label_->setText(text("app.name"));
    avatar_label_->setFont(QFont(QStringLiteral("Arial"), 22));
  }
  layout->addWidget(avatar_label_);

  auto* title = transparent_label(text("chat.assistant.title"), logo_panel_);
  title->setObjectName(QStringLiteral("assistant_title"));
  QFont title_font = title->font();
  title_font.setBold(true);
  title_font.setPixelSize(11);
  title->setFont(title_font);
  layout->addWidget(title);

  status_label_ = transparent_label(text("status.ready"), logo_panel_);
  status_label_->setObjectName(QStringLiteral("status_label"));
  // A widget holds one style sheet, so this replaces the one from transparent_label() and has to
  // repeat the transparent background.
  status_label_->setStyleSheet(QStringLiteral("background: transparent; font-size: 10px;"));
  QFont status_font = status_label_->font();
  status_font.setPixelSize(10);
  status_label_->setFont(status_font);
  layout->addWidget(status_label_);
  return logo_panel_;
}

void MainWindow::build_status_bar() {
  status_bar_ = new QStatusBar(this);
  status_bar_->setObjectName(QStringLiteral("status_bar"));
  QFont font = status_bar_->font();
  font.setPixelSize(10);
  status_bar_->setFont(font);
  setStatusBar(status_bar_);
  // The greeting is written to status_bar_, so it comes after the bar is created.
  show_welcome_status();
}

void MainWindow::show_welcome_status() {
  QString username = qs(db_.setting.get("username"));
  // An empty stored name is replaced by the catalog's default user, in the window's current
  // language.
  if (username.isEmpty())
    username = catalog_text("settings.saved_default_user", language_);
  // Without a timeout the greeting stays until another message replaces it or the bar is cleared.
  status_bar_->showMessage(catalog_text("status.welcome", language_, {},
                                        {{"username", core::Value(username.toStdString())}}));
}

}  // namespace kelvo::ui
