// The source view of a slide: the texts the library sends, kept whole, and
// the window from its show to its hide.
#pragma once

#include <QString>
#include <memory>
#include <span>

#include "ui_object.h"
#include "zprt.h"

class UIClassTable;
class UIViewSourceController;

class UIViewSource : public UIObject {
 public:
  static constexpr int classId = 11;
  static constexpr int closeEvent = ZPRT_UI_VIEWSOURCE_EVENT_CLOSE;
  static constexpr int noWindow = 1006;

  explicit UIViewSource(UIHost& host);
  ~UIViewSource() override;
  int classID() const override { return classId; }

  static UIObject* buildUI(UIHost& host) { return new UIViewSource(host); }
  static void registerIn(UIClassTable& table);
  // `label` with a final ":" unless it has one or is empty.
  static QString withColon(const QString& label);

  QString stringTitle() const { return title_; }
  QString stringAddressTitle() const { return addressLabel_; }
  QString stringAddress() const { return address_; }
  QString stringFilenameTitle() const { return filenameLabel_; }
  QString stringFilename() const { return filename_; }
  QString stringLine() const { return line_; }
  QString stringColumn() const { return column_; }
  QString stringSource() const { return source_; }
  // The window; null before a show and after a hide.
  UIViewSourceController* viewSourceController() const { return window_.get(); }

  bool commandUpdateLanguage();
  bool commandUpdateViewsource();
  bool commandShow();
  bool commandHide();
  bool eventClose();

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  QString title_, addressLabel_, address_, filenameLabel_, filename_, line_, column_, close_, source_;
  QString statusText_;
  int statusCode_ = 0, errorLine_ = 0, errorColumn_ = 0;
  std::unique_ptr<UIViewSourceController> window_;
};
