// The zsites area's UI object, holding every open site's window; the registry
// makes it.
#include "ui_zcontainer.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <initializer_list>

#include "command_pop.h"
#include "external_url.h"
#include "fade_in_out.h"
#include "notification_center.h"
#include "sprite_window.h"
#include "tools.h"
#include "ui_class.h"
#include "ui_error.h"
#include "ui_favorite_confirmation_controller.h"
#include "ui_zsite_controller.h"
#include "ui_zsite_tooltip.h"
#include "zprt_api.h"

namespace {

// Connects the library's site commands and events to the open site windows. A command is popped
// into a record and handed to the matching on...() method, which finds the window by site id in
// sites_. In the other direction, windows post notifications; observe() accepts those of known
// sites, makes the site active, and a report is then built from activeSite_. So eventEnterSite()
// has to run before a report. The active site also decides whether Shift is watched and whose
// progress bar is animated.
constexpr int kReportOk = 200;
UIZcontainer* g_current = nullptr;

// Turns a member function into the plain function pointer the table needs. The unchecked cast
// relies on this table being used with UIZcontainer objects alone; the message id is dropped
// because the method already implies it.
template <bool (UIZcontainer::*Method)()>
bool internal_call(UIObject& object, int) {
  return (static_cast<UIZcontainer&>(object).*Method)();
}
// The select events share one method, so this adapter passes the id on.
bool internal_select(UIObject& object, int id) { return static_cast<UIZcontainer&>(object).eventSelect(id); }

// Both registerIn() and messageMap() read this table, so a new message needs its row here and
// nowhere else in this class.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_ZSITES_COMMAND_UPDATE_LANGUAGE, &internal_call<&UIZcontainer::commandUpdateLanguage>},
    {ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES, &internal_call<&UIZcontainer::commandUpdateResourceImages>},
    {ZPRT_UI_ZSITES_COMMAND_SITE_OPEN, &internal_call<&UIZcontainer::commandSiteOpen>},
    {ZPRT_UI_ZSITES_COMMAND_SITE_CLOSE, &internal_call<&UIZcontainer::commandSiteClose>},
    {ZPRT_UI_ZSITES_COMMAND_SITE_SHOW, &internal_call<&UIZcontainer::commandSiteShow>},
    {ZPRT_UI_ZSITES_COMMAND_SITE_HIDE, &internal_call<&UIZcontainer::commandSiteHide>},
    {ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE, &internal_call<&UIZcontainer::commandSiteUpdateSlide>},
    {ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS, &internal_call<&UIZcontainer::commandUpdateProgress>},
    {ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_PROPERTIES, &internal_call<&UIZcontainer::commandUpdateProperties>},
    {ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT, &internal_call<&UIZcontainer::commandACWayOut>},
    {ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON, &internal_call<&UIZcontainer::eventActivateButton>},
    {ZPRT_UI_ZSITES_EVENT_MOVED, &internal_call<&UIZcontainer::eventMoved>},
    {ZPRT_UI_ZSITES_EVENT_RESIZED, &internal_call<&UIZcontainer::eventResized>},
    {ZPRT_UI_ZSITES_EVENT_SELECT_RELOAD, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_REMOVE, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_SHORTCUT, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_COPY_ADDRESS, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_COPY_SLIDE, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_SOURCE, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_INFO, &internal_select},
    {ZPRT_UI_ZSITES_EVENT_SELECT_CLOSE, &internal_select},
};

constexpr UIClass kClass = {UIZcontainer::classId, &UIZcontainer::buildUI};

}  // namespace

// The default modifier source asks the system for the current key state; setModifierSource() can
// replace it. The watch's callback and the fallback timer both end in checkModifiers(), so either
// one can report a change.
UIZcontainer::UIZcontainer(UIHost& host)
    : UIObject(host), tooltip_(std::make_unique<UIZsiteTooltip>()), modifiers_([] {
        return QGuiApplication::queryKeyboardModifiers();
      }),
      modifierWatch_([this] { checkModifiers(); }) {
  g_current = this;
  observe();
  // Shift is watched only while a site is under the pointer, and through
  // events, so that a player at rest does not wake for the keyboard.
  scanKeyboardTimer_.setInterval(fallbackScanMs);
  QObject::connect(&scanKeyboardTimer_, &QTimer::timeout, this, [this] { checkModifiers(); });
}

// Stops the sources of callbacks first (notifications, the modifier watch, the progress clock), so
// that closing the pop-up and the sites below cannot call back into a half-destroyed container.
UIZcontainer::~UIZcontainer() {
  NotificationCenter::sharedInstance().removeObserver(this);
  stopWatchingModifiers();
  tooltipAnimationTimer_.reset();
  if (favoriteConfirmation_) favoriteConfirmation_->performClose();
  favoriteConfirmation_.reset();
  // Closing works on a swapped-out copy, so the loop does not depend on sites_, and a lookup made
  // meanwhile finds no site.
  std::map<int, UIZsiteController*> sites;
  sites.swap(sites_);
  for (auto& [id, site] : sites) site->close();
  // Another container may have registered itself since; its pointer must be left alone.
  if (g_current == this) g_current = nullptr;
}

UIZcontainer* UIZcontainer::current() { return g_current; }

void UIZcontainer::registerIn(UIClassTable& table) {
  for (const MessageMap& entry : kMap) table.registerClass(kClass, entry.msgId);
}

std::span<const MessageMap> UIZcontainer::messageMap() const { return kMap; }

UIZsiteController* UIZcontainer::activeSite() const { return activeSite_.data(); }

// Compares addresses without touching the object, so it can be asked about any poster. The result
// comes from the map with its full type, which spares a cast; null or an unlisted object gives
// null.
UIZsiteController* UIZcontainer::known(QObject* object) const {
  for (const auto& [id, site] : sites_) {
    if (site == object) return site;
  }
  return nullptr;
}

void UIZcontainer::observe() {
  NotificationCenter& center = NotificationCenter::sharedInstance();
  // Wraps a handler so that it runs just for posters listed in sites_. Sites are erased from the
  // map before they are closed, so a late notification from a closing site is dropped here.
  const auto on = [this, &center](const char* name, std::function<void(UIZsiteController*)> handler) {
    center.addObserver(this, QString::fromLatin1(name), [this, handler](QObject* object) {
      if (UIZsiteController* site = known(object)) handler(site);
    });
  };
  on(UIZsiteController::becameActiveNotification, [this](UIZsiteController* s) { eventEnterSite(s); });
  on(UIZsiteController::becameInactiveNotification, [this](UIZsiteController* s) { eventLeaveSite(s); });
  on(UIZsiteController::menuActionNotification, [this](UIZsiteController* s) { onMenuEvent(s); });
  // By the time the user confirms, the pointer has probably left the site for the pop-up. The site
  // is made active again because the report takes its id from activeSite_.
  on(UIFavoriteConfirmationController::addToFavoritesNotification, [this](UIZsiteController* s) {
    eventEnterSite(s);
    reportEvent(ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD);
  });
  on(UIZsiteController::movedNotification, [this](UIZsiteController* s) {
    eventEnterSite(s);
    reportEvent(ZPRT_UI_ZSITES_EVENT_MOVED);
  });
  on(UIZsiteController::resizeNotification, [this](UIZsiteController* s) {
    eventEnterSite(s);
    reportEvent(ZPRT_UI_ZSITES_EVENT_RESIZED);
  });
  on(UIZsiteController::clickButtonNotification, [this](UIZsiteController* s) {
    eventEnterSite(s);
    reportEvent(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON);
  });
}

// --- windows -------------------------------------------------------------------------------

UIZsiteController* UIZcontainer::siteWithId(int siteId, bool create) {
  const auto it = sites_.find(siteId);
  if (it != sites_.end()) return it->second;
  if (!create) return nullptr;
  // The window borrows the shared labels, pictures and tooltip by pointer; the container goes on
  // owning them.
  UIZsiteController* site = UIZsiteController::create(siteId, &resource_, tooltip_.get());
  if (site != nullptr) sites_[siteId] = site;
  return site;
}

void UIZcontainer::eventEnterSite(UIZsiteController* site) {
  // At most one site is active. Entering B while A is active makes A leave first, and the pointer
  // is cleared whatever that call brings about.
  if (activeSite_ && activeSite_ != site) {
    if (activeSite_->isActive()) activeSite_->leaveSite();
    activeSite_ = nullptr;
  }
  // An unknown or null site leaves no site active. A watch still running then ends itself in
  // checkModifiers().
  if (known(site)) {
    activeSite_ = site;
    startWatchingModifiers();
  }
}

void UIZcontainer::eventLeaveSite(UIZsiteController* site) {
  // A late leave from a site that has already been replaced must not stop the watch of the new
  // one.
  if (activeSite_ != site) return;
  activeSite_ = nullptr;
  stopWatchingModifiers();
}

// Can be called on each entering event: a running watch is left as it is, so the queued check
// below is added once per start. The slow timer helps out only when the watch is not global.
void UIZcontainer::startWatchingModifiers() {
  if (modifierWatch_.running()) return;
  modifierWatch_.start();
  if (!modifierWatch_.global()) scanKeyboardTimer_.start();
  // Shift may have changed while no site was watched: checked once the
  // entering event is handled, as the scan's first tick did.
  QMetaObject::invokeMethod(this, [this] { checkModifiers(); }, Qt::QueuedConnection);
}

void UIZcontainer::stopWatchingModifiers() {
  modifierWatch_.stop();
  scanKeyboardTimer_.stop();
}

// Cuts the site off from everything shared before closing it: its pop-up, the active pointer with
// tooltip and watch, then the map entry. Null is accepted, so callers can pass a failed lookup
// straight in.
void UIZcontainer::closeSite(UIZsiteController* site) {
  if (site == nullptr) return;
  // A pop-up about another site stays open.
  if (favoriteConfirmation_ && favoriteConfirmation_->site() == site) {
    favoriteConfirmation_->performClose();
    favoriteConfirmation_.reset();
  }
  if (activeSite_ == site) {
    activeSite_ = nullptr;
    tooltip_->setTooltipVisible(false);
    stopWatchingModifiers();
  }
  // The id is read and the entry erased while the site is still whole; after close() the pointer
  // must not be used.
  sites_.erase(site->siteId());
  site->close();  // out of the z-order, faded out and let go
  // With no site left there is nothing to animate; the next non-empty progress list starts the
  // clock again.
  if (sites_.empty()) tooltipAnimationTimer_.reset();
}

bool UIZcontainer::hasVisibleSite() const {
  for (const auto& [id, site] : sites_) {
    if (site->window()->isVisible()) return true;
  }
  return false;
}

void UIZcontainer::pastilleDidDoubleClick(bool show) {
  if (favoriteConfirmation_) favoriteConfirmation_->onDoubleClickPastille(show);
}

// The notification carries just the site, so the chosen event is read back from it; 0 means no
// menu choice is recorded. The site becomes active before anything is reported.
void UIZcontainer::onMenuEvent(UIZsiteController* site) {
  const int event = site->lastMenuEvent();
  if (event == 0) return;
  eventEnterSite(site);
  if (event == ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD) {
    // Reported only once the user confirms in the pop-up.
    if (!favoriteConfirmation_ || !favoriteConfirmation_->isVisible()) {
      favoriteConfirmation_ = std::make_unique<UIFavoriteConfirmationController>();
    }
    // A visible pop-up is reused and given the new site: choosing site 3 and then site 7 leaves
    // one pop-up, which confirms 7.
    favoriteConfirmation_->setSite(site);
    favoriteConfirmation_->showNearMouse();
    return;
  }
  reportEvent(event);
}

// --- commands -------------------------------------------------------------------------------

bool UIZcontainer::commandUpdateLanguage() {
  labels16_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_UPDATE_LANGUAGE, record,
                        &ZprtApi::zprt_ui_zsites_command_update_language_pop))
    return false;
  onUpdateLanguage(record);
  freeId().free();
  return true;
}

void UIZcontainer::onUpdateLanguage(const labels16_record& record) {
  // The shared labels change first, because each window answers the notification by reading them
  // again.
  resource_.onCommandUpdateLanguage(record);
  NotificationCenter::sharedInstance().post(QString::fromLatin1(UIZsiteController::updateMenuNotification), this);
}

bool UIZcontainer::commandUpdateResourceImages() {
  resource_images_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES, record,
                        &ZprtApi::zprt_ui_zsites_command_update_resource_images_pop))
    return false;
  resource_.onCommandUpdateResourceImages(record);
  freeId().free();
  return true;
}

bool UIZcontainer::commandSiteOpen() {
  site_open_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_SITE_OPEN, record,
                        &ZprtApi::zprt_ui_zsites_command_site_open_pop))
    return false;
  // The result is kept aside so that the free below also runs when opening failed.
  const bool ok = onSiteOpen(record);
  freeId().free();
  return ok;
}

// The one command that may create a window. When creation fails, the error is raised and the
// command reports false; otherwise the site takes over the record's address, size and position.
bool UIZcontainer::onSiteOpen(const site_open_record& record) {
  UIZsiteController* site = siteWithId(record.site_id, true);
  if (site == nullptr) {
    updateError(openFailed);
    return false;
  }
  site->onCommandOpen(record);
  return true;
}

bool UIZcontainer::commandSiteClose() {
  site_ref_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_SITE_CLOSE, record,
                        &ZprtApi::zprt_ui_zsites_command_site_close_pop))
    return false;
  // The handler needs nothing but the id, and no free follows, unlike in the commands that hand on
  // a whole record.
  return onSiteClose(record.site_id);
}

// Closing an unknown id succeeds: the lookup gives null, which closeSite() ignores.
bool UIZcontainer::onSiteClose(int siteId) {
  closeSite(siteWithId(siteId, false));
  return true;
}

bool UIZcontainer::commandSiteShow() {
  site_ref_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_SITE_SHOW, record,
                        &ZprtApi::zprt_ui_zsites_command_site_show_pop))
    return false;
  return onSiteShow(record.site_id);
}

// Unlike close and hide, showing a site without a window is an error, since the request cannot be
// met.
bool UIZcontainer::onSiteShow(int siteId) {
  UIZsiteController* site = siteWithId(siteId, false);
  if (site == nullptr) {
    updateError(noWindowForShow);
    return false;
  }
  site->onCommandShow();
  return true;
}

bool UIZcontainer::commandSiteHide() {
  site_ref_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_SITE_HIDE, record,
                        &ZprtApi::zprt_ui_zsites_command_site_hide_pop))
    return false;
  return onSiteHide(record.site_id);
}

bool UIZcontainer::onSiteHide(int siteId) {
  // An unknown id counts as hidden already. A hidden site stays in sites_, so it can be shown
  // again.
  if (UIZsiteController* site = siteWithId(siteId, false)) FadeInOut::fadeWindowOut(site->window());
  return true;
}

bool UIZcontainer::commandSiteUpdateSlide() {
  slide_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE, record,
                        &ZprtApi::zprt_ui_zsites_command_site_update_slide_pop))
    return false;
  const bool ok = onSiteUpdateSlide(record);
  freeId().free();
  return ok;
}

bool UIZcontainer::onSiteUpdateSlide(const slide_record& record) {
  // A slide never creates a window: the site must have been opened before.
  UIZsiteController* site = siteWithId(record.site_id, false);
  if (site == nullptr) {
    updateError(noWindowForSlide);
    return false;
  }
  site->onCommandUpdateSlide(record);  // a slide that does not build leaves the window as it was
  return true;
}

bool UIZcontainer::commandUpdateProgress() {
  progress_list_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS, record,
                        &ZprtApi::zprt_ui_zsites_command_update_progress_pop))
    return false;
  onUpdateProgress(record);
  freeId().free();
  return true;
}

// Each list replaces the whole previous state. With sites 3 and 5 open and a list naming only 5 at
// 40, site 3 goes back to -1 (no bar) and 5 gets 40. Ids without a window are skipped, and if an
// id comes twice the later entry wins.
void UIZcontainer::onUpdateProgress(const progress_list_record& record) {
  for (auto& [id, site] : sites_) site->setProgressbar(-1);
  // A null array or a count of zero or less is treated as an empty list.
  const int count = record.items != nullptr && record.count > 0 ? record.count : 0;
  for (int i = 0; i < count; ++i) {
    if (UIZsiteController* site = siteWithId(record.items[i].site_id, false)) {
      site->setProgressbar(record.items[i].progression);
    }
  }
  // Shows the new state at once instead of at the next tick; for a site reset to -1 this also
  // takes the tooltip away.
  if (activeSite_) activeSite_->animateProgressbar();
  // The timer's existence is itself the sign that the clock runs (progressTimerRunning() tests
  // it), so stopping means deleting. A running timer is kept, so frequent updates do not keep
  // putting off its tick.
  if (count == 0) {
    tooltipAnimationTimer_.reset();
  } else if (!tooltipAnimationTimer_) {
    tooltipAnimationTimer_ = std::make_unique<QTimer>();
    tooltipAnimationTimer_->setInterval(scanMs);
    QObject::connect(tooltipAnimationTimer_.get(), &QTimer::timeout, this, [this] { onProgressbarAnimationTimer(); });
    tooltipAnimationTimer_->start();
  }
}

void UIZcontainer::onProgressbarAnimationTimer() {
  // The site may still be recorded as active after its own state has changed, so both are checked.
  if (activeSite_ && activeSite_->isActive()) activeSite_->animateProgressbar();
}

bool UIZcontainer::commandUpdateProperties() {
  site_properties_record record;
  if (!CommandPop::into(*this, ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_PROPERTIES, record,
                        &ZprtApi::zprt_ui_zsites_command_site_update_properties_pop))
    return false;
  const bool ok = onUpdateProperties(record);
  freeId().free();
  return ok;
}

// Needs an existing window, like a slide update; properties for an unknown site raise an error.
bool UIZcontainer::onUpdateProperties(const site_properties_record& record) {
  UIZsiteController* site = siteWithId(record.site_id, false);
  if (site == nullptr) {
    updateError(noWindowForProperties);
    return false;
  }
  site->onCommandUpdateProperties(record);
  return true;
}

bool UIZcontainer::commandACWayOut() {
  way_out_record record;
  if (!CommandPop::into(*this, ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT, record,
                        &ZprtApi::zprt_ac_extlink_command_launch_way_out_pop))
    return false;
  const bool ok = onWayOut(record);
  freeId().free();
  return ok;
}

bool UIZcontainer::onWayOut(const way_out_record& record) {
  // The text and the scheme go through wayOutUrl(), and an invalid result stops here as an error
  // before anything is opened.
  const QUrl url = ExternalUrl::wayOutUrl(Tools::stringFromUpilBuffer(&record.uri), record.way_out_scheme);
  if (!url.isValid()) {
    updateError(badWayOut);
    return false;
  }
  // The desktop's refusal (no mail program, say) is the user's to know, not the library's concern.
  if (!ExternalUrl::openExternalUrl(url)) UIError::tellLinkNotOpened(url);
  return true;
}

// --- events ---------------------------------------------------------------------------------

template <typename Record>
bool UIZcontainer::reportAbout(int id, int (*ZprtApi::*report)(int32_t, const Record*, int32_t*),
                               const Record& record) {
  (void)id;
  // Starts as kReportOk and is passed by address; when the library refuses the report, whatever it
  // holds becomes the error code.
  int32_t status = kReportOk;
  if (!(api().*report)(zprtHandle(), &record, &status)) {
    updateError(status);
    return false;
  }
  return true;
}

// Without an active site the report is still sent, with site 0 and button 0. The button is the one
// the site stored just before it posted its click.
bool UIZcontainer::eventActivateButton() {
  const int site = activeSite_ ? activeSite_->siteId() : 0;
  const int button = activeSite_ ? activeSite_->indexButton() : 0;
  return reportAbout(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON, &ZprtApi::zprt_ui_zsites_event_activate_button_report,
                     button_activation_record{ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON, site, button});
}

bool UIZcontainer::eventMoved() {
  // The zeros stand when no site is active; otherwise the window supplies its whole record, its
  // own id included.
  site_place_record record{ZPRT_UI_ZSITES_EVENT_MOVED, 0, 0, 0, 0, 0};
  if (activeSite_) record = activeSite_->buildMovedReport();
  return reportAbout(ZPRT_UI_ZSITES_EVENT_MOVED, &ZprtApi::zprt_ui_zsites_event_moved_report, record);
}

bool UIZcontainer::eventResized() {
  // 1000 is full size on the scale that getUserSize() uses, so it is the neutral value without an
  // active site.
  site_size_record record{ZPRT_UI_ZSITES_EVENT_RESIZED, 0, 1000};
  if (activeSite_) record = activeSite_->buildResizedReport();
  return reportAbout(ZPRT_UI_ZSITES_EVENT_RESIZED, &ZprtApi::zprt_ui_zsites_event_resized_report, record);
}

// The id does two jobs: it goes into the record and picks the library function. An id without a
// case returns false and reports nothing.
bool UIZcontainer::eventSelect(int id) {
  const site_ref_record record{id, activeSite_ ? activeSite_->siteId() : 0};
  switch (id) {
    case ZPRT_UI_ZSITES_EVENT_SELECT_RELOAD:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_reload_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_favorite_add_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_REMOVE:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_favorite_remove_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_SHORTCUT:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_shortcut_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_COPY_ADDRESS:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_copy_address_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_COPY_SLIDE:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_copy_slide_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_SOURCE:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_source_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_INFO:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_info_report, record);
    case ZPRT_UI_ZSITES_EVENT_SELECT_CLOSE:
      return reportAbout(id, &ZprtApi::zprt_ui_zsites_event_select_close_report, record);
    default: return false;
  }
}

// --- timers ------------------------------------------------------------------------------------

void UIZcontainer::checkModifiers() {
  // The watch ends itself here if the active site went away without a leaving event, for instance
  // because it was destroyed.
  if (!activeSite_) {
    stopWatchingModifiers();
    return;
  }
  // Returns before the mask is stored, so a change seen now is not lost but found by a later
  // check.
  if (!activeSite_->isActive()) return;
  // An empty source reads as no key held.
  const Qt::KeyboardModifiers keys = modifiers_ ? modifiers_() : Qt::KeyboardModifiers();
  int flags = 0;
  if (keys & Qt::ShiftModifier) flags |= UIZsiteController::shiftBit;
  const int mask = flags & UIZsiteController::shiftBit;
  if (mask == keyLastMask_) return;
  keyLastMask_ = mask;
  activeSite_->onKeyPressedStateChanged(flags);
}
