# Precompiled headers for the larger targets.
#
# Most of a translation unit's compile time goes into the same third-party
# headers (the standard library, fmt, nlohmann-json, Qt, GoogleTest), so
# each layer, the desktop program and each test program compile them once
# into a header of their own. Only system headers go in: a project header
# in a precompiled header would rebuild every source of its target when it
# changes. Sources still include what they use; a build with
# -DKELVO_PCH=OFF shows a missing include.
option(KELVO_PCH "Compile the common third-party headers once per target" ON)

set(KELVO_PCH_STANDARD
  <algorithm>
  <chrono>
  <cstdint>
  <filesystem>
  <functional>
  <map>
  <memory>
  <optional>
  <set>
  <stdexcept>
  <string>
  <string_view>
  <unordered_map>
  <utility>
  <variant>
  <vector>
  <fmt/format.h>
  <nlohmann/json.hpp>)

# The Qt classes that most pages and dialogs use.
set(KELVO_PCH_QT
  <QAction>
  <QCheckBox>
  <QColor>
  <QComboBox>
  <QDate>
  <QDateEdit>
  <QDialog>
  <QDialogButtonBox>
  <QFont>
  <QFormLayout>
  <QFrame>
  <QHBoxLayout>
  <QHeaderView>
  <QLabel>
  <QLineEdit>
  <QMenu>
  <QPainter>
  <QPointer>
  <QPushButton>
  <QScrollArea>
  <QSignalBlocker>
  <QStackedWidget>
  <QString>
  <QStringList>
  <QTableWidget>
  <QTimer>
  <QVBoxLayout>
  <QWidget>)

set(KELVO_PCH_TEST
  <gtest/gtest.h>
  <gmock/gmock.h>)

# kelvo_precompile(target [QT] [TEST]): the standard set, plus Qt's and
# GoogleTest's for targets that use them.
function(kelvo_precompile target)
  if(NOT KELVO_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "QT;TEST" "" "" ${ARGN})
  set(headers ${KELVO_PCH_STANDARD})
  if(ARG_QT)
    list(APPEND headers ${KELVO_PCH_QT})
  endif()
  if(ARG_TEST)
    list(APPEND headers ${KELVO_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
