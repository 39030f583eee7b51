// The two-column layout of the player's context menus: an item's title is
// "left\tright", and the menu is made wide enough for the left column's tab
// position, found from the longer titles, and the right text.
#pragma once

#include <QImage>
#include <QString>

class QMenu;

class MenuTwoColumns {
 public:
  // Sets the menu's minimum width from the tab position and answers the tab
  // position: 100 at least, the widest title of 6 characters or more, and
  // with `image` its width less the width of `text` and 40 when that is more.
  static int format(QMenu* menu, const QString& text, const QImage& image = QImage());
  // A title shown as given: '&' is not a mnemonic.
  static QString plainTitle(const QString& text) {
    QString t = text;
    return t.replace(QLatin1Char('&'), QLatin1String("&&"));
  }
};
