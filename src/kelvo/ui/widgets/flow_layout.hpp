#pragma once

#include <QLayout>
#include <QList>

class QLayoutItem;

namespace kelvo::ui {

// Lays its widgets out left to right in their order and carries on in a new
// row when the next one does not fit, so a row of controls wider than its
// room wraps instead of scrolling sideways. Hidden widgets take no room.
class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int spacing);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items within `rect` (only measures when `apply` is false);
  // the height they take.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
};

}  // namespace kelvo::ui
