#pragma once

#include <QString>
#include <string_view>

class QAbstractItemView;
class QLabel;

// The one empty-state text of the pages' tables and trees.
namespace kelvo::ui {

// Gives `view` the shared empty-state text ("common.table_empty") in the UI
// language `language`: a label named "empty_state" over the view's viewport,
// shown while the view's model has no rows and hidden as soon as it has one.
// It lets clicks and the context menu through to the view. Called again on
// the same view, it only changes the text (a language change); a model set
// later is followed.
QLabel* set_empty_state(QAbstractItemView* view, std::string_view language);
QLabel* set_empty_state(QAbstractItemView* view, const QString& language);

}  // namespace kelvo::ui
