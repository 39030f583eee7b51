// An entry form's window, one field at a time; the entry form drives it.
#include "ui_entry_controller.h"

#include <QCursor>

#include "entry_item.h"
#include "ui_UIEntryWindow.h"
#include "ui_entry.h"
#include "ui_entry_view_controller.h"
#include "zp_screen_mgr.h"

// Leads the user through a form's fields in one small window. The view lays out and edits the
// current item, while this class sizes the window around it and turns Enter, Esc and refused
// closes into a step or a report to the entry form. In the constructor the view and the button
// size must exist before the first field is opened, as that ends in fitToContent, which reads
// both. The hidden buttons still matter, since their measured size goes into the width.
UIEntryController::UIEntryController(UIEntry& entry) : ui_(std::make_unique<Ui::UIEntryWindow>()), uiEntry_(entry) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowOpacity(opacity);
  setCloseRequestHandler([this] { onCancel(); });
  entryView_ = new UIEntryViewController(*this, this);
  ui_->_resetButton->hide();
  computeButtonSize();
  editEntry(0);
  ui_->_cancelButton->hide();
  ui_->_doneButton->hide();
}

// The view is a child widget, deleted later by the base class, so it is still valid here. This
// also covers a window destroyed without closeForm.
UIEntryController::~UIEntryController() { entryView_->clearEditors(); }

QString UIEntryController::stringWithNotice(int notice) const { return uiEntry_.stringWithNotice(notice); }

QString UIEntryController::stringContinue() const { return uiEntry_.stringContinue(); }

void UIEntryController::editEntry(int n) {
  const auto& entries = uiEntry_.entries();
  if (n < 0 || n >= static_cast<int>(entries.size())) return;
  currEntryItem_ = n;
  entries[static_cast<size_t>(n)]->viewed = true;
  entryView_->setDatasource(entries[static_cast<size_t>(n)]);
  // Once set, the flag stays set. With three unseen fields it turns true on reaching the third, so
  // Enter there sends the form instead of moving on.
  if (!isSubmitButton_) {
    bool all = true;
    for (const auto& item : entries) all = all && item->viewed;
    isSubmitButton_ = all;
  }
  fitToContent();
}

void UIEntryController::computeButtonSize() {
  QPushButton& done = *ui_->_doneButton;
  done.setText(uiEntry_.stringContinue());
  QSize size = done.sizeHint();
  done.setText(uiEntry_.stringSubmit());
  size = size.expandedTo(done.sizeHint());
  ui_->_cancelButton->setText(uiEntry_.stringCancel());
  size.setHeight(std::max(size.height(), ui_->_cancelButton->sizeHint().height()));
  // Adds 10 to a width above 80 and uses 90 otherwise: 72 gives 90, 100 gives 110.
  size.setWidth(size.width() > 80 ? size.width() + 10 : 90);
  sizeButton_ = size;
}

void UIEntryController::fitToContent() {
  // Worked out at the first fit and then kept, so moving to another field does not change the
  // window's width.
  if (fixedWidth_ <= 20) {
    const int wanted = std::max(entryView_->getMinWidth(), 3 * sizeButton_.width() + 20);
    fixedWidth_ = std::min(160, wanted);
  }
  entryView_->setFixedWidth(fixedWidth_);
  // The view's height is valid only after setFixedWidth has laid it out. The extra 4 is a 2 point
  // border on both sides, matching the move to 2,2.
  resizeKeepingTop(QSize(fixedWidth_ + 4, entryView_->height() + 4));
  entryView_->move(2, 2);
  entryView_->reloadData();
}

void UIEntryController::moveUnderCursor() {
  const QPoint pointer = QCursor::pos();
  const QSize frame = frameGeometry().size();
  const ZPScreenMgr& screens = ZPScreenMgr::sharedInstance();
  const Coords& coords = screens.coords();
  // For a frame 100 high and the pointer at 500,300 the wanted corner is 484,250. It is moved into
  // view in global coordinates and then converted back to Qt's.
  const QRectF wanted(QPointF(pointer.x() - 16, pointer.y() - frame.height() / 2.0), QSizeF(frame));
  const QRectF kept = screens.makeVisible(coords.rectToGlobal(wanted), coords.toGlobal(QPointF(pointer)));
  moveFrameTo(coords.rectToQt(kept).topLeft().toPoint());
  keepOnScreen();
}

void UIEntryController::closeForm() {
  // Emptied first, because closeWindow returns early when the window is already hidden.
  entryView_->clearEditors();
  closeWindow();
}

void UIEntryController::onDone() {
  if (isSubmitButton_) {
    uiEntry_.reportEvent(UIEntry::submitEvent);
  } else {
    editEntry(currEntryItem_ + 1);
  }
}

void UIEntryController::onCancel() { uiEntry_.reportEvent(UIEntry::cancelEvent); }

void UIEntryController::onReset() { entryView_->reset(); }
