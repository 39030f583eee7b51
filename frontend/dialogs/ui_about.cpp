// The About box's UI object; the registry makes it for its area.
#include "ui_about.h"

#include "command_pop.h"
#include "tools.h"
#include "ui_about_dialog_controller.h"
#include "ui_class.h"

namespace {

constexpr int kUpdateLanguage = ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE,
              kUpdateImage = ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, kShow = ZPRT_UI_ABOUT_COMMAND_SHOW,
              kHide = ZPRT_UI_ABOUT_COMMAND_HIDE;
constexpr int kClose = ZPRT_UI_ABOUT_EVENT_CLOSE;

constexpr MessageMap kMap[] = {
    {kUpdateLanguage, &CommandPop::handle<UIAbout, &UIAbout::commandUpdateLanguage>},
    {kUpdateImage, &CommandPop::handle<UIAbout, &UIAbout::commandUpdateImage>},
    {kShow, &CommandPop::handle<UIAbout, &UIAbout::commandShow>},
    {kHide, &CommandPop::handle<UIAbout, &UIAbout::commandHide>},
    {kClose, &CommandPop::handle<UIAbout, &UIAbout::eventClose>},
};
constexpr UIClass kClass = {UIAbout::classId, &UIAbout::buildUI};

UIAboutDialogController* window(const UIAbout& about) {
  return static_cast<UIAboutDialogController*>(&about.windowController());
}

}  // namespace

const QString& UIAbout::versionText() {
  static const QString text = QStringLiteral("%1alpha ").arg(QStringLiteral("Zivaron Player for Developers [noinstall]\nVersion: "));
  static const QString full = QStringLiteral("%1 - demo").arg(QStringLiteral("%1%2.%3.%4 - Linux").arg(text).arg(1).arg(5).arg(8));
  return full;
}

UIAbout::UIAbout(UIHost& host)
    : UIDialog(host, std::make_unique<UIAboutDialogController>(), kClose) {
  window(*this)->bind(*this);
}

void UIAbout::registerIn(UIClassTable& table) {
  table.registerClass(kClass, {kUpdateLanguage, kUpdateImage, kShow, kHide, kClose});
}

std::span<const MessageMap> UIAbout::messageMap() const { return kMap; }

bool UIAbout::commandUpdateLanguage() {
  return CommandPop::pooled(*this, &ZprtApi::zprt_ui_about_command_update_language_pop, kUpdateLanguage,
                            [this](const labels3_record& r) {
                              setTitle(Tools::stringFromUpilBuffer(&r.labels[0]));
                              setInformation(Tools::stringFromUpilBuffer(&r.labels[1]));
                              setButtonClose(Tools::stringFromUpilBuffer(&r.labels[2]));
                            });
}

bool UIAbout::commandUpdateImage() {
  return CommandPop::pooled(*this, &ZprtApi::zprt_ui_about_command_update_image_pop, kUpdateImage,
                            [this](const image_record& r) { setImage(Tools::imageFromBitmapData(&r.image)); });
}

bool UIAbout::commandShow() {
  if (!CommandPop::plain(*this, &ZprtApi::zprt_ui_about_command_show_pop, kShow)) return false;
  windowController().ensureContent();
  windowController().adjustSize();
  windowController().placeAt(std::nullopt, UIDialogController::Anchor::quarterHeight);
  windowController().makeKeyAndOrderFront();
  return true;
}

bool UIAbout::commandHide() {
  if (!CommandPop::plain(*this, &ZprtApi::zprt_ui_about_command_hide_pop, kHide)) return false;
  hideWindow(false);
  return true;
}

bool UIAbout::eventClose() {
  return CommandPop::report(*this, &ZprtApi::zprt_ui_about_event_close_report, kClose);
}
