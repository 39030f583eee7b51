// The source view of a slide: the texts the library sends, kept whole, and
// the window from its show to its hide.
#pragma once

#include <QString>
#include <memory>
#include <span>

#include "ui_object.h"
#include "ui_view_source_listener.h"
#include "zprt.h"

class UIClassTable;
class UIViewSourceController;

class UIViewSource : public UIObject, public UIViewSourceListener {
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

  QString stringTitle() const override { return title_; }
  QString stringAddressTitle() const override { return addressLabel_; }
  QString stringAddress() const override { return address_; }
  QString stringFilenameTitle() const override { return filenameLabel_; }
  QString stringFilename() const override { return filename_; }
  QString stringLine() const override { return line_; }
  QString stringColumn() const override { return column_; }
  QString stringSource() const override { return source_; }
  // The window; null before a show and after a hide.
  UIViewSourceController* viewSourceController() const { return window_.get(); }

  bool commandUpdateLanguage();
  bool commandUpdateViewsource();
  bool commandShow();
  bool commandHide();
  bool eventClose();
  void viewSourceClosed() override { reportEvent(closeEvent); }

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  QString title_, addressLabel_, address_, filenameLabel_, filename_, line_, column_, close_, source_;
  QString statusText_;
  int statusCode_ = 0, errorLine_ = 0, errorColumn_ = 0;
  std::unique_ptr<UIViewSourceController> window_;
};
