/*
 * Builds a record page's layout from the top down, with or without a box around the toolbar and
 * table. Both constructors call add_title first, because it creates layout_, and create toolbar_
 * before add_button_row, which appends the button row to it. body_ is the layout that takes the
 * toolbar and later the table, either the page's own or the box's, so add_table_widget needs no
 * case for the two.
 */
#include "kelvo/ui/widgets/record_page_frame.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kelvo/ui/widgets/flow_layout.hpp"

namespace kelvo::ui {

RecordPageFrame::RecordPageFrame(QWidget* page, int spacing) : page_(page), container_(page) {
  add_title(spacing);
  body_ = layout_;
  toolbar_ = new QHBoxLayout();
  add_button_row(page);
  body_->addLayout(toolbar_);
}

RecordPageFrame::RecordPageFrame(QWidget* page, const RecordPageBox& box)
    : page_(page), container_(nullptr) {
  add_title(10);
  const QString name = QString::fromLatin1(box.box_name);
  auto* frame = new QFrame(page);
  frame->setObjectName(name);
  frame->setFrameShape(QFrame::NoFrame);
  // The #name selector keeps the style on this frame; a bare rule would also reach the widgets
  // inside it.
  frame->setStyleSheet(QStringLiteral("QFrame#%1{border:none;border-radius:6px;}").arg(name));
  container_ = frame;
  body_ = new QVBoxLayout(frame);
  body_->setContentsMargins(12, 10, 12, 10);
  body_->setSpacing(6);
  layout_->addWidget(frame, 1);

  toolbar_ = new QHBoxLayout();
  subtitle_ = sub_title(QString(), frame);
  subtitle_->setObjectName(QString::fromLatin1(box.subtitle_name));
  toolbar_->addWidget(subtitle_);
  toolbar_->addStretch();
  add_button_row(frame);
  body_->addLayout(toolbar_);
}

void RecordPageFrame::add_title(int spacing) {
  layout_ = new QVBoxLayout(page_);
  layout_->setContentsMargins(20, 16, 20, 16);
  layout_->setSpacing(spacing);
  title_ = section_title(QString(), page_);
  title_->setObjectName(QStringLiteral("page_title"));
  layout_->addWidget(title_);
}

void RecordPageFrame::add_button_row(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("toolbar_buttons"));
  buttons_ = new FlowLayout(row, 6);
  toolbar_->addWidget(row);
}

void RecordPageFrame::add_table_widget(QAbstractItemView* table) {
  body_->addWidget(table, 1);
}

}  // namespace kelvo::ui
