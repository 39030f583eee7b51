// The source view's UI object; the registry makes it for its area.
#include "ui_view_source.h"

#include "command_pop.h"
#include "tools.h"
#include "trace.h"
#include "ui_class.h"
#include "ui_view_source_controller.h"
#include "ui_zorder_mgr.h"

namespace {

using P = CommandPop;
// Keeps the page source the library sends, with its address, file name, status and error position,
// and shows it in a window of its own. Commands come in through this table; the two updates copy
// their record into fields and then tell the window, if there is one. The window is made at the
// first show and given up at each hide, while the fields stay, so updates may come before it
// exists.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, &P::handle<UIViewSource, &UIViewSource::commandUpdateLanguage>},
    {ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE, &P::handle<UIViewSource, &UIViewSource::commandUpdateViewsource>},
    {ZPRT_UI_VIEWSOURCE_COMMAND_SHOW, &P::handle<UIViewSource, &UIViewSource::commandShow>},
    {ZPRT_UI_VIEWSOURCE_COMMAND_HIDE, &P::handle<UIViewSource, &UIViewSource::commandHide>},
    {UIViewSource::closeEvent, &P::handle<UIViewSource, &UIViewSource::eventClose>},
};
constexpr UIClass kClass = {UIViewSource::classId, &UIViewSource::buildUI};

}  // namespace

UIViewSource::UIViewSource(UIHost& host) : UIObject(host) {}

// Defined here, where the controller's type is complete, as deleting the window requires.
UIViewSource::~UIViewSource() = default;

void UIViewSource::registerIn(UIClassTable& table) {
  // Registers straight from kMap, so a row added there is registered too.
  for (const MessageMap& entry : kMap) table.registerClass(kClass, entry.msgId);
}

std::span<const MessageMap> UIViewSource::messageMap() const { return kMap; }

// Adds the colon only where it is missing: "Address" becomes "Address:", while "Address:" and an
// empty label come back unchanged.
QString UIViewSource::withColon(const QString& label) {
  if (label.isEmpty() || label.endsWith(QLatin1Char(':'))) return label;
  return label + QLatin1Char(':');
}

bool UIViewSource::commandUpdateLanguage() {
  if (!P::pooled(*this, &ZprtApi::zprt_ui_viewsource_command_update_language_pop,
                 ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, [this](const labels6_record& r) {
                   title_ = Tools::stringFromUpilBuffer(&r.labels[0]);
                   // Only the address and file name labels get a colon; the other four are kept as
                   // sent.
                   addressLabel_ = withColon(Tools::stringFromUpilBuffer(&r.labels[1]));
                   filenameLabel_ = withColon(Tools::stringFromUpilBuffer(&r.labels[2]));
                   line_ = Tools::stringFromUpilBuffer(&r.labels[3]);
                   column_ = Tools::stringFromUpilBuffer(&r.labels[4]);
                   close_ = Tools::stringFromUpilBuffer(&r.labels[5]);
                 })) {
    return false;
  }
  // Reached only after a successful pop, when all six texts are in place for the window to read.
  if (window_) window_->onUpdateLanguage();
  return true;
}

bool UIViewSource::commandUpdateViewsource() {
  if (!P::pooled(*this, &ZprtApi::zprt_ui_viewsource_command_update_viewsource_pop,
                 ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE, [this](const viewsource_record& r) {
                   address_ = Tools::stringFromUpilBuffer(&r.address);
                   filename_ = Tools::stringFromUpilBuffer(&r.source_file_name);
                   source_ = Tools::stringFromUpilBuffer(&r.source_content);
                   statusCode_ = r.status_code;
                   statusText_ = Tools::stringFromUpilBuffer(&r.status_message);
                   errorLine_ = r.line;
                   errorColumn_ = r.column;
                 })) {
    return false;
  }
  // Told once, after every field has been replaced, so the window does not mix the old source with
  // the new status or error position.
  if (window_) window_->onUpdateViewSource();
  return true;
}

bool UIViewSource::commandShow() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_viewsource_command_show_pop, ZPRT_UI_VIEWSOURCE_COMMAND_SHOW)) return false;
  if (!window_) window_ = std::make_unique<UIViewSourceController>(*this);
  // Done at every show, even for a window already open: no earlier place is kept, unlike in the
  // site lists.
  window_->moveUnderCursor();
  window_->makeKeyAndOrderFront();
  // At the front of the site level, which every restack keeps it in.
  UIZOrderMgr::sharedInstance().add(window_.get());
  // Comes after add, so that the window is known to the manager when it is raised.
  UIZOrderMgr::sharedInstance().raise(window_.get());
  Trace::line(QStringLiteral("view source shown: ") + filename_);
  return true;
}

bool UIViewSource::commandHide() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_viewsource_command_hide_pop, ZPRT_UI_VIEWSOURCE_COMMAND_HIDE)) return false;
  // The command has been popped by now, so a hide without a window uses it up, sets the error and
  // returns false.
  if (!window_) {
    updateError(noWindow);
    return false;
  }
  // Closed while window_ still holds it; the next line then hands it over for disposal, and a
  // later show makes a new one.
  window_->closeView();
  disposeWindowLater(window_);
  return true;
}

bool UIViewSource::eventClose() {
  return P::report(*this, &ZprtApi::zprt_ui_viewsource_event_close_report, closeEvent);
}
