// What the library's dialogs share: texts, picture and window; the About,
// open-address and error dialogs build on it.
#include "ui_dialog.h"

// Holds the state shared by the library's dialogs and announces its changes to the window. The
// constructor takes ownership of the window and turns its close request into the event the
// subclass chose.
UIDialog::UIDialog(UIHost& host, std::unique_ptr<UIDialogController> window, int closeEvent)
    : UIObject(host), window_(std::move(window)) {
  window_->setCloseRequestHandler([this, closeEvent] { reportEvent(closeEvent); });
}

UIDialog::~UIDialog() = default;

#define ZPRT_DIALOG_SETTER(Name, member, signal) \
  void UIDialog::Name(const QString& value) {    \
    member = value;                              \
    emit signal(member);                         \
  }
// Stores before it emits, so a slot that reads the dialog sees the new value. Equal values are not
// filtered: setting the same text again signals again.
ZPRT_DIALOG_SETTER(setTitle, title_, titleChanged)
ZPRT_DIALOG_SETTER(setInformation, information_, informationChanged)
ZPRT_DIALOG_SETTER(setPlaceholder, placeholder_, placeholderChanged)
ZPRT_DIALOG_SETTER(setAddress, address_, addressChanged)
ZPRT_DIALOG_SETTER(setErrorMsg, errorMsg_, errorMsgChanged)
ZPRT_DIALOG_SETTER(setButtonOK, buttonOK_, buttonOKChanged)
ZPRT_DIALOG_SETTER(setButtonCancel, buttonCancel_, buttonCancelChanged)
ZPRT_DIALOG_SETTER(setButtonClose, buttonClose_, buttonCloseChanged)
ZPRT_DIALOG_SETTER(setErrorLink, errorLink_, errorLinkChanged)
#undef ZPRT_DIALOG_SETTER

void UIDialog::setImage(const QImage& value) {
  if (value.isNull()) return;
  image_ = value;
  emit imageChanged(image_);
}

void UIDialog::hideWindow(bool remember) {
  // The place is read before the window closes. Hiding a window that is not visible keeps the
  // place recorded earlier.
  if (remember && window_->isVisible()) pointUI_ = window_->frameOrigin();
  window_->closeWindow();
}
