// The two-column layout of context menus; the pastille's and the site's
// menus use it.
#include "menu_two_columns.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <algorithm>

// Measures the longer titles in the menu's own font to find the tab position, then widens the menu
// to hold the right text after it.
int MenuTwoColumns::format(QMenu* menu, const QString& text, const QImage& image) {
  if (menu == nullptr) return 0;
  const QFontMetricsF metrics(menu->font());
  int w = 100;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || action->text().size() < 6) continue;
    w = std::max(w, static_cast<int>(metrics.horizontalAdvance(action->text())));
  }
  int tab = w;
  if (!image.isNull()) {
    // An image 400 wide with text 60 wide gives 300; the minimum width then comes to 400, the
    // image's own.
    const double t = image.width() - metrics.horizontalAdvance(text) - 40;
    if (t > w) tab = static_cast<int>(t);
  }
  menu->setMinimumWidth(tab + static_cast<int>(metrics.horizontalAdvance(text)) + 40);
  return tab;
}
