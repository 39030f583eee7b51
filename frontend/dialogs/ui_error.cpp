// The error dialog's UI object; the registry makes it for its area.
#include "ui_error.h"

#include "command_pop.h"
#include "notification_center.h"
#include "tools.h"
#include "ui_class.h"
#include "ui_error_dialog_controller.h"

namespace {

// Carries the library's error commands into the dialog and its close back to the library, and lets
// the front-end show errors of its own in the same window. Commands arrive through this table, pop
// their record and set texts, which reach the window as change signals. The front-end's errors
// come in as a notification instead and end in showLocal. Both paths share local_, which decides
// whether a close is reported to the library or handled here.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE, &CommandPop::handle<UIError, &UIError::commandUpdateLanguage>},
    {ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, &CommandPop::handle<UIError, &UIError::commandRaiseError>},
    {ZPRT_UI_ERROR_COMMAND_SHOW, &CommandPop::handle<UIError, &UIError::commandShow>},
    {ZPRT_UI_ERROR_COMMAND_HIDE, &CommandPop::handle<UIError, &UIError::commandHide>},
    {ZPRT_UI_ERROR_EVENT_CLOSE, &CommandPop::handle<UIError, &UIError::eventClose>},
};
constexpr UIClass kClass = {UIError::classId, &UIError::buildUI};

UIErrorDialogController& window(const UIError& error) {
  // The cast holds because the constructor gives the base a UIErrorDialogController and nothing
  // else.
  return static_cast<UIErrorDialogController&>(error.windowController());
}

}  // namespace

UIError::UIError(UIHost& host)
    : UIDialog(host, std::make_unique<UIErrorDialogController>(), ZPRT_UI_ERROR_EVENT_CLOSE) {
  // Bound before any text is set: the window learns of changes only through the signals connected
  // here, and builds its widgets from this object's state.
  window(*this).bind(*this);
  window(*this).setCloseRequestHandler([this] {
    if (!local_) {
      // This branch only reports the close; the window is taken down by commandHide when the
      // library asks for it.
      reportEvent(ZPRT_UI_ERROR_EVENT_CLOSE);
      return;
    }
    local_ = false;
    window(*this).closeWindow();
  });
  NotificationCenter::sharedInstance().addObserver(this, QString::fromLatin1(localErrorNotification), [this](QObject* poster) {
    showLocal(poster->property("errorText").toString());
  });
}

// A hidden window makes the error local and is placed afresh. If a library error is on screen,
// local_ stays false: the text is replaced, the window is not placed again, and closing it still
// reports to the library. If a local error is already up, local_ stays true and the window is
// placed again.
void UIError::showLocal(const QString& text) {
  UIErrorDialogController& w = window(*this);
  // Over an error the library shows, the text changes and its close stays the library's.
  if (!w.isVisible()) local_ = true;
  setInformation(text);
  // Emptied so that the link of an earlier error does not stay under this text.
  setErrorLink(QString());
  // Comes after the texts, since the height is computed from them; it also makes the widgets if
  // they do not exist yet.
  w.fitWindowToContent();
  if (local_) w.placeAt(std::nullopt, UIDialogController::Anchor::quarterHeight);
  w.makeKeyAndOrderFront();
}

void UIError::tellLinkNotOpened(const QUrl& url) {
  // The poster lives on this stack frame, so observers must read its property before post returns
  // and must not keep the pointer.
  QObject poster;
  poster.setProperty("errorText", QStringLiteral("Error: No program could open the link %1").arg(url.toDisplayString()));
  NotificationCenter::sharedInstance().post(QString::fromLatin1(localErrorNotification), &poster);
}

void UIError::registerIn(UIClassTable& table) {
  // The ids here are the same five as in kMap; a new command needs an entry in both.
  table.registerClass(kClass, {ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ERROR_COMMAND_RAISE_ERROR,
                               ZPRT_UI_ERROR_COMMAND_SHOW, ZPRT_UI_ERROR_COMMAND_HIDE, ZPRT_UI_ERROR_EVENT_CLOSE});
}

std::span<const MessageMap> UIError::messageMap() const { return kMap; }

bool UIError::commandUpdateLanguage() {
  return CommandPop::pooled(*this, &ZprtApi::zprt_ui_error_command_update_language_pop,
                            ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE, [this](const labels4_record& r) {
                              // The labels are title, message, link and button in the order 0, 1,
                              // 2, 3, so a language update also replaces the message and link.
                              setTitle(Tools::stringFromUpilBuffer(&r.labels[0]));
                              setInformation(Tools::stringFromUpilBuffer(&r.labels[1]));
                              setButtonClose(Tools::stringFromUpilBuffer(&r.labels[3]));
                              setErrorLink(Tools::stringFromUpilBuffer(&r.labels[2]));
                            });
}

bool UIError::commandRaiseError() {
  return CommandPop::pooled(*this, &ZprtApi::zprt_ui_error_command_raise_error_pop, ZPRT_UI_ERROR_COMMAND_RAISE_ERROR,
                            [this](const error_raise_record& r) {
                              setInformation(Tools::stringFromUpilBuffer(&r.error_text));
                              setErrorLink(Tools::stringFromUpilBuffer(&r.link_text));
                              // Forgets the place kept from the last hide, so a new error is
                              // placed afresh at the next show.
                              unsetPointUI();
                              // Counts only errors the library raises; showLocal leaves it alone.
                              ++raiseCount_;
                            });
}

bool UIError::commandShow() {
  if (!CommandPop::plain(*this, &ZprtApi::zprt_ui_error_command_show_pop, ZPRT_UI_ERROR_COMMAND_SHOW)) return false;
  // The library owns the window from here, even if a local error was on screen, so its close is
  // reported.
  local_ = false;
  UIErrorDialogController& w = window(*this);
  // Fitted before it is placed and shown: a window manager frames it at its final size.
  w.fitWindowToContent();
  w.placeAt(pointUI(), UIDialogController::Anchor::quarterHeight);
  w.makeKeyAndOrderFront();
  return true;
}

bool UIError::commandHide() {
  if (!CommandPop::plain(*this, &ZprtApi::zprt_ui_error_command_hide_pop, ZPRT_UI_ERROR_COMMAND_HIDE)) return false;
  hideWindow(true);
  return true;
}

bool UIError::eventClose() {
  return CommandPop::report(*this, &ZprtApi::zprt_ui_error_event_close_report, ZPRT_UI_ERROR_EVENT_CLOSE);
}
