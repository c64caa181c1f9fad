#pragma once
// Choosing a drop-down's option in a Qt Test program as a user does it.

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

namespace dorrin::testing {

// Opens the list, moves to option `row` and presses Return.
inline void choose(QComboBox* box, int row) {
  box->showPopup();
  QAbstractItemView* view = box->view();
  view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
  QTest::keyClick(view, Qt::Key_Return);
}

}  // namespace dorrin::testing
