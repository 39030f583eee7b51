// A dialog the library shows and hides: its texts and picture as properties
// that its window follows, and its window, loaded when the dialog is made
// and only hidden between uses. Hide commands remember where the window was.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>

#include "ui_dialog_controller.h"
#include "ui_object.h"

class UIDialog : public UIObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(QString information READ information WRITE setInformation NOTIFY informationChanged)
  Q_PROPERTY(QString placeholder READ placeholder WRITE setPlaceholder NOTIFY placeholderChanged)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
  Q_PROPERTY(QString errorMsg READ errorMsg WRITE setErrorMsg NOTIFY errorMsgChanged)
  Q_PROPERTY(QString buttonOK READ buttonOK WRITE setButtonOK NOTIFY buttonOKChanged)
  Q_PROPERTY(QString buttonCancel READ buttonCancel WRITE setButtonCancel NOTIFY buttonCancelChanged)
  Q_PROPERTY(QString buttonClose READ buttonClose WRITE setButtonClose NOTIFY buttonCloseChanged)
  Q_PROPERTY(QString errorLink READ errorLink WRITE setErrorLink NOTIFY errorLinkChanged)
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

 public:
  // The error code of a hide command that finds no window.
  static constexpr int noWindow = 1006;

  ~UIDialog() override;

  // The window, made with the dialog and owned by it.
  UIDialogController& windowController() const { return *window_; }

  // Texts are plain: the window never reads them as markup.
  virtual QString title() const { return title_; }
  virtual QString information() const { return information_; }
  QString placeholder() const { return placeholder_; }
  QString address() const { return address_; }
  // Null when there is no message.
  QString errorMsg() const { return errorMsg_; }
  QString buttonOK() const { return buttonOK_; }
  QString buttonCancel() const { return buttonCancel_; }
  QString buttonClose() const { return buttonClose_; }
  QString errorLink() const { return errorLink_; }
  QImage image() const { return image_; }

  void setTitle(const QString& value);
  void setInformation(const QString& value);
  void setPlaceholder(const QString& value);
  void setAddress(const QString& value);
  void setErrorMsg(const QString& value);
  void setButtonOK(const QString& value);
  void setButtonCancel(const QString& value);
  void setButtonClose(const QString& value);
  void setErrorLink(const QString& value);
  // A null image keeps the previous one.
  void setImage(const QImage& value);

  // Where the window was last hidden, in Qt's global space; none when unset.
  const std::optional<QPoint>& pointUI() const { return pointUI_; }

 signals:
  void titleChanged(const QString& value);
  void informationChanged(const QString& value);
  void placeholderChanged(const QString& value);
  void addressChanged(const QString& value);
  void errorMsgChanged(const QString& value);
  void buttonOKChanged(const QString& value);
  void buttonCancelChanged(const QString& value);
  void buttonCloseChanged(const QString& value);
  void errorLinkChanged(const QString& value);
  void imageChanged(const QImage& value);

 protected:
  // Takes the window; a user's close of it reports `closeEvent`.
  UIDialog(UIHost& host, std::unique_ptr<UIDialogController> window, int closeEvent);
  // The hide command's work once popped: remembers the place (when asked) and
  // closes the window.
  void hideWindow(bool remember);
  void unsetPointUI() { pointUI_.reset(); }

 private:
  std::unique_ptr<UIDialogController> window_;
  QString title_, information_, placeholder_, address_, errorMsg_, buttonOK_, buttonCancel_, buttonClose_, errorLink_;
  QImage image_;
  std::optional<QPoint> pointUI_;
};
