// The open-address dialog's UI object; the registry makes it for its area.
#include "ui_access.h"

#include <utility>

#include "command_pop.h"
#include "tools.h"
#include "trace.h"
#include "ui_access_dialog_controller.h"
#include "ui_class.h"

namespace {

using P = CommandPop;
// Connects the open-address dialog to the library in both directions. Commands pop a record,
// update the dialog's properties and then refit the window; edits and confirmations arrive as
// window signals, are stored as the address and reported from there. Three flags run the
// front-end's own note in the error line: noteExpected_ asks for it, noted_ tells that the line
// holds it, and noteTraced_ limits its trace to one for each link.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, &P::handle<UIAccess, &UIAccess::commandUpdateLanguage>},
    {ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR, &P::handle<UIAccess, &UIAccess::commandRaiseError>},
    {ZPRT_UI_ACCESS_COMMAND_RESET_ERROR, &P::handle<UIAccess, &UIAccess::commandResetError>},
    {ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, &P::handle<UIAccess, &UIAccess::commandResetAddress>},
    {ZPRT_UI_ACCESS_COMMAND_SHOW, &P::handle<UIAccess, &UIAccess::commandShow>},
    {ZPRT_UI_ACCESS_COMMAND_HIDE, &P::handle<UIAccess, &UIAccess::commandHide>},
    {ZPRT_UI_ACCESS_COMMAND_SUGGEST, &P::handle<UIAccess, &UIAccess::commandSuggest>},
    {UIAccess::okEvent, &P::handle<UIAccess, &UIAccess::eventOK>},
    {UIAccess::cancelEvent, &P::handle<UIAccess, &UIAccess::eventCancel>},
    {UIAccess::inputTextEvent, &P::handle<UIAccess, &UIAccess::eventInputText>},
};
constexpr UIClass kClass = {UIAccess::classId, &UIAccess::buildUI};

UIAccessDialogController& window(const UIAccess& access) {
  return static_cast<UIAccessDialogController&>(access.windowController());
}

}  // namespace

UIAccess::UIAccess(UIHost& host)
    : UIDialog(host, std::make_unique<UIAccessDialogController>(), cancelEvent) {
  UIAccessDialogController& w = window(*this);
  w.bind(*this);
  // The address is stored first because reportAddress reads it back from the dialog. Storing it
  // does not disturb the caret: the field already holds this text, so showAddress leaves it alone.
  connect(&w, &UIAccessDialogController::addressEdited, this, [this](const QString& text) {
    setAddress(text);
    clearNote();
    reportEvent(inputTextEvent);
  });
  connect(&w, &UIAccessDialogController::addressConfirmed, this, [this](const QString& text) {
    setAddress(text);
    reportEvent(okEvent);
  });
}

void UIAccess::registerIn(UIClassTable& table) {
  // Registers straight from kMap, so a new row there is entered as well.
  for (const MessageMap& entry : kMap) table.registerClass(kClass, entry.msgId);
}

std::span<const MessageMap> UIAccess::messageMap() const { return kMap; }

void UIAccess::showNote() {
  noted_ = true;
  setErrorMsg(QString::fromUtf8(linkNotRead));
  // exchange returns the old flag, so only the first showing after expectLinkNotRead is traced,
  // though both an address reset and a show may put the note up for the same link.
  if (!std::exchange(noteTraced_, true)) Trace::line(QStringLiteral("shown: ") + QString::fromUtf8(linkNotRead));
}

void UIAccess::clearNote() {
  // Only the note is wiped. Commands that set the error line drop noted_ first, so a message from
  // the library survives the user's next edit.
  if (!std::exchange(noted_, false)) return;
  setErrorMsg(QString());
  window(*this).fitWindowToContent();
}

bool UIAccess::commandUpdateLanguage() {
  noted_ = false;
  return P::pooled(*this, &ZprtApi::zprt_ui_access_command_update_language_pop, ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE,
                   [this](const labels6_record& r) {
                     setTitle(Tools::stringFromUpilBuffer(&r.labels[0]));
                     setInformation(Tools::stringFromUpilBuffer(&r.labels[1]));
                     // The address has no label of its own: it is emptied here, and the
                     // placeholder takes index 2.
                     setAddress(QString());
                     setPlaceholder(Tools::stringFromUpilBuffer(&r.labels[2]));
                     setErrorMsg(Tools::stringFromUpilBuffer(&r.labels[3]));
                     setButtonOK(Tools::stringFromUpilBuffer(&r.labels[4]));
                     setButtonCancel(Tools::stringFromUpilBuffer(&r.labels[5]));
                   });
}

bool UIAccess::commandRaiseError() {
  noted_ = false;
  if (!P::pooled(*this, &ZprtApi::zprt_ui_access_command_raise_error_pop, ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR,
                 [this](const text_record& r) { setErrorMsg(Tools::stringFromUpilBuffer(&r.text)); })) {
    return false;
  }
  window(*this).fitWindowToContent();
  return true;
}

bool UIAccess::commandResetError() {
  noted_ = false;
  if (!P::pooled(*this, &ZprtApi::zprt_ui_access_command_reset_error_pop, ZPRT_UI_ACCESS_COMMAND_RESET_ERROR,
                 [this](const text_record& r) {
                   // Cleared first, so an empty text leaves errorMsg() null, which stands for no
                   // message, and the line shrinks to a height of 1.
                   setErrorMsg(QString());
                   const QString text = Tools::stringFromUpilBuffer(&r.text);
                   if (!text.isEmpty()) setErrorMsg(text);
                 })) {
    return false;
  }
  window(*this).fitWindowToContent();
  return true;
}

bool UIAccess::commandResetAddress() {
  // A note still expected is left in place here and set again after the pop; one from an earlier
  // link goes now.
  if (!noteExpected_) clearNote();
  if (!P::pooled(*this, &ZprtApi::zprt_ui_access_command_reset_address_pop, ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS,
                 [this](const text_record& r) {
                   // Emptying first makes the field differ from the new text, so showAddress fills
                   // it even when the same address comes again.
                   setAddress(QString());
                   const QString text = Tools::stringFromUpilBuffer(&r.text);
                   if (!text.isEmpty()) setAddress(text);
                 })) {
    return false;
  }
  if (noteExpected_) showNote();
  window(*this).fitWindowToContent();
  // The next show gets no remembered place unless a hide of the visible window records one in
  // between.
  unsetPointUI();
  return true;
}

bool UIAccess::commandShow() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_access_command_show_pop, ZPRT_UI_ACCESS_COMMAND_SHOW)) return false;
  // Sized with the note before it shows: a window manager frames it once.
  if (noteExpected_) showNote();
  UIAccessDialogController& w = window(*this);
  // Has to come before the fit, which returns at once while there are no widgets.
  w.ensureContent();
  w.fitWindowToContent();
  w.placeAt(pointUI(), UIDialogController::Anchor::titleBar);
  w.makeKeyAndOrderFront();
  w.focusAddress();
  // The caret is set by a delayed call, 100 ms later, so it comes after the focus change above.
  w.scheduleUnselect();
  return true;
}

bool UIAccess::commandHide() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_access_command_hide_pop, ZPRT_UI_ACCESS_COMMAND_HIDE)) return false;
  hideWindow(true);
  return true;
}

bool UIAccess::commandSuggest() {
  // Suggestions are not offered.
  return P::pooled(*this, &ZprtApi::zprt_ui_access_command_suggest_pop, ZPRT_UI_ACCESS_COMMAND_SUGGEST,
                   [](const text_record&) {});
}

bool UIAccess::reportAddress(int id, int (*ZprtApi::*report)(int32_t, const address_text_record*, int32_t*)) {
  // Must outlive the report call: the record only points into these bytes.
  const QByteArray bytes = address().toUtf8();
  address_text_record record{};
  record.kind = id;
  // Counts UTF-8 bytes, not characters: "é" has length 2. An empty address goes out as length 0
  // with a null pointer.
  record.text.length = static_cast<uint32_t>(bytes.size());
  record.text.data = bytes.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.constData());
  // The value updateError gets if a failed report leaves the status unset.
  int32_t status = 200;
  if (!(api().*report)(zprtHandle(), &record, &status)) {
    updateError(status);
    return false;
  }
  return true;
}

bool UIAccess::eventOK() { return reportAddress(okEvent, &ZprtApi::zprt_ui_access_event_ok_report); }

// Cancel reports the bare event, without the address that OK and edits carry.
bool UIAccess::eventCancel() { return P::report(*this, &ZprtApi::zprt_ui_access_event_cancel_report, cancelEvent); }

bool UIAccess::eventInputText() {
  return reportAddress(inputTextEvent, &ZprtApi::zprt_ui_access_event_input_text_report);
}
