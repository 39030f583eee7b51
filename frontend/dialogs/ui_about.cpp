// The About box's UI object; the registry makes it for its area.
#include "ui_about.h"

#include "command_pop.h"
#include "tools.h"
#include "ui_about_dialog_controller.h"
#include "ui_class.h"

namespace {

// Routes the About box's messages: messageMap() gives this table to the base class, which pairs an
// id with the member that handles it. A command first takes its record from the library through
// CommandPop, then writes it through the dialog's setters, whose signals the window follows, or
// moves the window itself. The close event runs the other way, from the window to a report to the
// library.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, &CommandPop::handle<UIAbout, &UIAbout::commandUpdateLanguage>},
    {ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, &CommandPop::handle<UIAbout, &UIAbout::commandUpdateImage>},
    {ZPRT_UI_ABOUT_COMMAND_SHOW, &CommandPop::handle<UIAbout, &UIAbout::commandShow>},
    {ZPRT_UI_ABOUT_COMMAND_HIDE, &CommandPop::handle<UIAbout, &UIAbout::commandHide>},
    {ZPRT_UI_ABOUT_EVENT_CLOSE, &CommandPop::handle<UIAbout, &UIAbout::eventClose>},
};
constexpr UIClass kClass = {UIAbout::classId, &UIAbout::buildUI};

// The cast holds because the constructor below makes exactly this window class and the dialog
// keeps that window for life.
UIAboutDialogController* window(const UIAbout& about) {
  return static_cast<UIAboutDialogController*>(&about.windowController());
}

}  // namespace

// Built once, at the first call. Each arg() fills the lowest marker left, so the name goes into %1
// and 1, 5, 8 into %2 to %4: the text ends in "alpha 1.5.8 - Linux - demo".
const QString& UIAbout::versionText() {
  static const QString text = QStringLiteral("%1alpha ").arg(QStringLiteral("Zivaron Player for Developers [noinstall]\nVersion: "));
  static const QString full = QStringLiteral("%1 - demo").arg(QStringLiteral("%1%2.%3.%4 - Linux").arg(text).arg(1).arg(5).arg(8));
  return full;
}

UIAbout::UIAbout(UIHost& host)
    : UIDialog(host, std::make_unique<UIAboutDialogController>(), ZPRT_UI_ABOUT_EVENT_CLOSE) {
  window(*this)->bind(*this);
}

void UIAbout::registerIn(UIClassTable& table) {
  // These ids repeat kMap by hand: a new message needs an entry in both places.
  table.registerClass(kClass, {ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE,
                               ZPRT_UI_ABOUT_COMMAND_SHOW, ZPRT_UI_ABOUT_COMMAND_HIDE, ZPRT_UI_ABOUT_EVENT_CLOSE});
}

std::span<const MessageMap> UIAbout::messageMap() const { return kMap; }

bool UIAbout::commandUpdateLanguage() {
  return CommandPop::pooled(*this, &ZprtApi::zprt_ui_about_command_update_language_pop,
                            ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, [this](const labels3_record& r) {
                              setTitle(Tools::stringFromUpilBuffer(&r.labels[0]));
                              // Stored, but not shown: information() is overridden to return the
                              // version text, and this window does not follow informationChanged.
                              setInformation(Tools::stringFromUpilBuffer(&r.labels[1]));
                              setButtonClose(Tools::stringFromUpilBuffer(&r.labels[2]));
                            });
}

bool UIAbout::commandUpdateImage() {
  // A picture that decodes to null leaves the previous one, since setImage ignores it.
  return CommandPop::pooled(*this, &ZprtApi::zprt_ui_about_command_update_image_pop, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE,
                            [this](const image_record& r) { setImage(Tools::imageFromBitmapData(&r.image)); });
}

bool UIAbout::commandShow() {
  if (!CommandPop::plain(*this, &ZprtApi::zprt_ui_about_command_show_pop, ZPRT_UI_ABOUT_COMMAND_SHOW)) return false;
  // The widgets must exist before adjustSize can measure them, and the size must be settled before
  // the window is placed.
  windowController().ensureContent();
  windowController().adjustSize();
  windowController().placeAt(std::nullopt, UIDialogController::Anchor::quarterHeight);
  windowController().makeKeyAndOrderFront();
  return true;
}

bool UIAbout::commandHide() {
  if (!CommandPop::plain(*this, &ZprtApi::zprt_ui_about_command_hide_pop, ZPRT_UI_ABOUT_COMMAND_HIDE)) return false;
  // No place is remembered, which matches commandShow passing none to placeAt.
  hideWindow(false);
  return true;
}

bool UIAbout::eventClose() {
  return CommandPop::report(*this, &ZprtApi::zprt_ui_about_event_close_report, ZPRT_UI_ABOUT_EVENT_CLOSE);
}
