// The error dialog's window: the message over its link, fitted to the
// message's height after every show. Its widgets are made at the first show,
// from the dialog's state.
#pragma once

#include <memory>

#include <QString>

#include "ui_dialog_controller.h"

namespace Ui {
class UIErrorDialog;
}
class UIError;

class UIErrorDialogController : public UIDialogController {
 public:
  static constexpr int width = 420;

  UIErrorDialogController();
  ~UIErrorDialogController() override;
  void bind(UIError& dialog);
  // The widgets, made now if they are not yet.
  Ui::UIErrorDialog& ui();

  // Gives the message label the height its text needs at its width.
  void setLabelSize();
  // Gives the link label the height its text needs at its width.
  void setLinkLabelSize();
  // The message above the link, the window's content (message + 15 + link +
  // 60 high) resized about its centre.
  void fitWindowToContent();

 protected:
  void makeContent() override;

 private:
  // Shows `link`, fitting the label's height when it is a web link.
  void showLink(const QString& link);

  std::unique_ptr<Ui::UIErrorDialog> ui_;
  UIError* dialog_ = nullptr;
  QString lastWebLink_;  // the last web link given before the widgets were made
};
