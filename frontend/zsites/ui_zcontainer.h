// The zsites area: every open site's window by site id, the commands the
// library queues for them, the events their windows cause, and what all the
// windows share (labels and pictures, the tooltip window, the confirmation
// of a new favourite, the watch on Shift and the progress-bar clock).
#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "modifier_watch.h"
#include "ui_object.h"
#include "ui_zsite_resource.h"
#include "zprt.h"

class UIClassTable;
class UIFavoriteConfirmationController;
class UIZsiteController;
class UIZsiteTooltip;

class UIZcontainer : public UIObject {
 public:
  static constexpr int classId = 12;
  static constexpr int scanMs = 100;
  // The keyboard scan's period where no notification tells of Shift changes
  // made while another program has the focus.
  static constexpr int fallbackScanMs = 1000;
  // Front-end codes of the fatal path.
  enum : int {
    noWindowForProperties = 1001,
    noWindowForSlide = 1002,
    noWindowForShow = 1003,
    openFailed = 1005,
    badWayOut = 1010,
  };

  explicit UIZcontainer(UIHost& host);
  ~UIZcontainer() override;

  static UIObject* buildUI(UIHost& host) { return new UIZcontainer(host); }
  // Takes the area's commands and events from the stubs.
  static void registerIn(UIClassTable& table);
  // The container while one exists (the pastille asks it for visible sites).
  static UIZcontainer* current();
  int classID() const override { return classId; }

  // The window of `siteId`; made when missing and `create`; null otherwise.
  UIZsiteController* siteWithId(int siteId, bool create);
  void closeSite(UIZsiteController* site);
  void eventEnterSite(UIZsiteController* site);
  void eventLeaveSite(UIZsiteController* site);
  // True when some site window is shown.
  bool hasVisibleSite() const;

  // --- commands: the pop, then the handling with the record -----------------------
  bool commandUpdateLanguage();
  bool commandUpdateResourceImages();
  bool commandSiteOpen();
  bool commandSiteClose();
  bool commandSiteShow();
  bool commandSiteHide();
  bool commandSiteUpdateSlide();
  bool commandUpdateProgress();
  bool commandUpdateProperties();
  bool commandACWayOut();
  void onUpdateLanguage(const labels16_record& record);
  bool onSiteOpen(const site_open_record& record);
  bool onSiteClose(int siteId);
  bool onSiteShow(int siteId);
  bool onSiteHide(int siteId);
  bool onSiteUpdateSlide(const slide_record& record);
  void onUpdateProgress(const progress_list_record& record);
  bool onUpdateProperties(const site_properties_record& record);
  bool onWayOut(const way_out_record& record);

  // --- events: reports about the active window ---------------------------------------
  bool eventActivateButton();
  bool eventMoved();
  bool eventResized();
  bool eventSelect(int id);

  // Re-handles the mouse over the active site when Shift changed since the
  // last check (the watch, the fallback scan); one tick of the progress clock.
  void checkModifiers();
  void onProgressbarAnimationTimer();
  // Where the checks read the keys (tests stand in for the keyboard).
  void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { modifiers_ = std::move(source); }

  UIZsiteResource& resource() { return resource_; }
  UIZsiteTooltip* tooltip() const { return tooltip_.get(); }
  const std::map<int, UIZsiteController*>& sites() const { return sites_; }
  UIZsiteController* activeSite() const;
  bool progressTimerRunning() const { return tooltipAnimationTimer_ != nullptr; }
  bool keyboardScanRunning() const { return scanKeyboardTimer_.isActive(); }
  ModifierWatch& modifierWatch() { return modifierWatch_; }
  // The pop-up confirming a new favourite, or null.
  UIFavoriteConfirmationController* favoriteConfirmation() const { return favoriteConfirmation_.get(); }
  // The pastille's show all (`show`) or hide all: the pop-up follows it.
  void pastilleDidDoubleClick(bool show);

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  template <typename Record>
  bool reportAbout(int id, int (*ZprtApi::*report)(int32_t, const Record*, int32_t*), const Record& record);
  void observe();
  void onMenuEvent(UIZsiteController* site);
  void startWatchingModifiers();
  void stopWatchingModifiers();
  UIZsiteController* known(QObject* object) const;

  UIZsiteResource resource_;
  std::map<int, UIZsiteController*> sites_;
  QPointer<UIZsiteController> activeSite_;
  int keyLastMask_ = 0;
  QTimer scanKeyboardTimer_;
  std::unique_ptr<QTimer> tooltipAnimationTimer_;
  std::unique_ptr<UIZsiteTooltip> tooltip_;
  std::unique_ptr<UIFavoriteConfirmationController> favoriteConfirmation_;
  std::function<Qt::KeyboardModifiers()> modifiers_;
  ModifierWatch modifierWatch_;
};
