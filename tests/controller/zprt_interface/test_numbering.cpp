/*
 * Pins the number of every event and command against tables copied by hand. The golden rows are
 * compared with the rows expanded from manzprt/zprt.inc, with the functions that map between
 * public and library numbers, and with the header's constants. The function name joins these
 * sources: it is the key of both maps, and the constant's name is derived from it. A new event or
 * command therefore needs a golden row and an entry in named_kinds, or the size checks fail.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "zprt_interface.h"

namespace {

// Public and library numbers agree in many rows but not in all. Error close is public 1101025 but
// library 1101012, which puts the sites events one apart: activate button is public 1101012 and
// library 1101013.
struct golden_event {
  // The number a caller knows, which the header's constant for this event must equal.
  int32_t public_number;
  // Must be spelled exactly like the function, since it is looked up among names the preprocessor
  // turned into strings.
  const char* name;
  // In these tables the first three digits are shared by the functions of one area, the fourth is
  // 1 for events and 2 for commands, and the last two count within that group. So 402101 is the
  // first about event and 402201 the first about command.
  int32_t aaabnn;
  // The number internal_zprt_event_library_number must give for the public one.
  int32_t library;
};
// Like golden_event, with a queue added. One value can mean different commands in the two
// numberings: 2201013 is the sites' update language as a public number and the error area's update
// language as a library number. Mixing them up gives a valid but wrong command.
struct golden_command {
  int32_t public_number;
  const char* name;
  int32_t aaabnn;
  // Not a fixed distance from the public number: recents close is 2201063 in both, while recents
  // show, public 2201064, is library 2201061.
  int32_t library;
  // From 1 to 3. Zero is what manzprt_command_queue answers for a number that is no command.
  int queue;
};

// Hand-copied numbering: public number, function, AAABNN, library number.
const golden_event golden_events[] = {
    {1101001, "zprt_controller_event_run_report", 201101, 1101001},
    {1101002, "zprt_controller_event_interactive_state_timeout_report", 201102, 1101002},
    {1101003, "zprt_controller_event_open_ltz_report", 201103, 1101003},
    {1101004, "zprt_controller_event_open_zivaron_address_directly_report", 201104, 1101004},
    {1101005, "zprt_controller_event_gui_information_change_report", 201105, 1101005},
    {1101006, "zprt_controller_event_enter_background_report", 201106, 1101006},
    {1101007, "zprt_controller_event_quit_report", 201107, 1101007},
    {1101008, "zprt_ui_about_event_close_report", 402101, 1101008},
    {1101009, "zprt_ui_access_event_ok_report", 403101, 1101009},
    {1101010, "zprt_ui_access_event_cancel_report", 403102, 1101010},
    {1101011, "zprt_ui_access_event_input_text_report", 403103, 1101011},
    {1101012, "zprt_ui_zsites_event_activate_button_report", 404101, 1101013},
    {1101013, "zprt_ui_zsites_event_moved_report", 404102, 1101014},
    {1101014, "zprt_ui_zsites_event_resized_report", 404103, 1101015},
    {1101015, "zprt_ui_zsites_event_select_reload_report", 404104, 1101016},
    {1101016, "zprt_ui_zsites_event_select_favorite_add_report", 404105, 1101017},
    {1101017, "zprt_ui_zsites_event_select_favorite_remove_report", 404106, 1101018},
    {1101018, "zprt_ui_zsites_event_select_shortcut_report", 404107, 1101019},
    {1101019, "zprt_ui_zsites_event_select_copy_address_report", 404108, 1101020},
    {1101020, "zprt_ui_zsites_event_select_copy_slide_report", 404109, 1101021},
    {1101021, "zprt_ui_zsites_event_select_source_report", 404110, 1101022},
    {1101022, "zprt_ui_zsites_event_select_info_report", 404111, 1101023},
    {1101023, "zprt_ui_zsites_event_select_close_report", 404112, 1101024},
    {1101024, "zprt_ui_zsites_event_notification_confirmation_report", 404113, 1101025},
    {1101025, "zprt_ui_error_event_close_report", 406101, 1101012},
    {1101026, "zprt_ui_pastille_event_reposed_report", 407101, 1101026},
    {1101027, "zprt_ui_pastille_event_select_open_zivaron_site_report", 407102, 1101027},
    {1101028, "zprt_ui_pastille_event_select_recently_visited_report", 407103, 1101028},
    {1101029, "zprt_ui_pastille_event_select_favorites_report", 407104, 1101029},
    {1101030, "zprt_ui_pastille_event_select_show_all_report", 407105, 1101030},
    {1101031, "zprt_ui_pastille_event_select_hide_all_report", 407106, 1101031},
    {1101032, "zprt_ui_pastille_event_select_close_all_report", 407107, 1101032},
    {1101033, "zprt_ui_pastille_event_select_options_report", 407108, 1101033},
    {1101034, "zprt_ui_pastille_event_select_help_report", 407109, 1101034},
    {1101035, "zprt_ui_pastille_event_select_exit_report", 407110, 1101035},
    {1101036, "zprt_ui_pastille_event_moved_report", 407111, 1101036},
    {1101037, "zprt_ui_entry_event_submit_report", 408101, 1101037},
    {1101038, "zprt_ui_entry_event_cancel_report", 408102, 1101038},
    {1101041, "zprt_ui_favorites_event_cancel_report", 413101, 1101042},
    {1101042, "zprt_ui_viewsource_event_close_report", 411101, 1101039},
    {1101043, "zprt_ui_recents_event_cancel_report", 412101, 1101043},
    {1101044, "zprt_ui_recents_event_clear_report", 412102, 1101044},
};
// Commands, with the queue each always enters.
const golden_command golden_commands[] = {
    {2201001, "zprt_controller_command_shutdown_pop", 201201, 2201001, 3},
    {2201002, "zprt_ui_about_command_update_language_pop", 402201, 2201002, 2},
    {2201003, "zprt_ui_about_command_update_image_pop", 402202, 2201003, 2},
    {2201004, "zprt_ui_about_command_show_pop", 402203, 2201004, 2},
    {2201005, "zprt_ui_about_command_hide_pop", 402204, 2201005, 3},
    {2201006, "zprt_ui_access_command_update_language_pop", 403201, 2201006, 2},
    {2201007, "zprt_ui_access_command_raise_error_pop", 403202, 2201007, 2},
    {2201008, "zprt_ui_access_command_reset_error_pop", 403203, 2201008, 3},
    {2201009, "zprt_ui_access_command_reset_address_pop", 403204, 2201009, 3},
    {2201010, "zprt_ui_access_command_show_pop", 403205, 2201010, 2},
    {2201011, "zprt_ui_access_command_hide_pop", 403206, 2201011, 3},
    {2201012, "zprt_ui_access_command_suggest_pop", 403207, 2201012, 2},
    {2201013, "zprt_ui_zsites_command_update_language_pop", 404201, 2201017, 1},
    {2201014, "zprt_ui_zsites_command_update_resource_images_pop", 404202, 2201018, 2},
    {2201015, "zprt_ui_zsites_command_site_open_pop", 404203, 2201020, 1},
    {2201016, "zprt_ui_zsites_command_site_close_pop", 404204, 2201021, 3},
    {2201017, "zprt_ui_zsites_command_site_show_pop", 404205, 2201022, 2},
    {2201018, "zprt_ui_zsites_command_site_hide_pop", 404206, 2201023, 3},
    {2201019, "zprt_ui_zsites_command_site_update_slide_pop", 404207, 2201024, 1},
    {2201020, "zprt_ui_zsites_command_update_progress_pop", 404208, 2201019, 2},
    {2201021, "zprt_ui_zsites_command_site_update_properties_pop", 404209, 2201025, 2},
    {2201022, "zprt_ui_error_command_update_language_pop", 406201, 2201013, 1},
    {2201023, "zprt_ui_error_command_raise_error_pop", 406202, 2201014, 2},
    {2201024, "zprt_ui_error_command_show_pop", 406203, 2201015, 3},
    {2201025, "zprt_ui_error_command_hide_pop", 406204, 2201016, 2},
    {2201026, "zprt_ui_pastille_command_open_pop", 407201, 2201026, 1},
    {2201027, "zprt_ui_pastille_command_close_pop", 407202, 2201027, 3},
    {2201028, "zprt_ui_pastille_command_update_language_pop", 407203, 2201028, 1},
    {2201029, "zprt_ui_pastille_command_update_image_pop", 407204, 2201029, 1},
    {2201030, "zprt_ui_pastille_command_show_pop", 407205, 2201030, 2},
    {2201031, "zprt_ui_pastille_command_hide_pop", 407206, 2201031, 3},
    {2201032, "zprt_ui_entry_command_update_language_pop", 408201, 2201032, 2},
    {2201033, "zprt_ui_entry_command_update_entry_pop", 408202, 2201033, 2},
    {2201034, "zprt_ui_entry_command_reset_pop", 408203, 2201034, 2},
    {2201035, "zprt_ui_entry_command_show_pop", 408204, 2201035, 2},
    {2201036, "zprt_ui_entry_command_hide_pop", 408205, 2201036, 2},
    {2201041, "zprt_ui_favorites_command_update_language_pop", 413203, 2201041, 2},
    {2201042, "zprt_ui_favorites_command_update_list_pop", 413204, 2201042, 2},
    {2201043, "zprt_ui_favorites_command_update_menu_pop", 413205, 2201043, 2},
    {2201044, "zprt_ui_favorites_command_open_pop", 413201, 2201044, 2},
    {2201045, "zprt_ui_favorites_command_close_pop", 413202, 2201045, 2},
    {2201046, "zprt_ui_favorites_command_show_pop", 413206, 2201046, 2},
    {2201047, "zprt_ui_favorites_command_hide_pop", 413207, 2201047, 2},
    {2201054, "zprt_ui_viewsource_command_update_language_pop", 411201, 2201048, 2},
    {2201055, "zprt_ui_viewsource_command_update_viewsource_pop", 411202, 2201049, 2},
    {2201056, "zprt_ui_viewsource_command_show_pop", 411203, 2201050, 2},
    {2201057, "zprt_ui_viewsource_command_hide_pop", 411204, 2201051, 2},
    {2201058, "zprt_ac_extlink_command_launch_way_out_pop", 303201, 2201052, 2},
    {2201059, "zprt_ui_recents_command_open_pop", 412201, 2201057, 2},
    {2201060, "zprt_ui_recents_command_update_language_pop", 412203, 2201058, 2},
    {2201061, "zprt_ui_recents_command_update_list_pop", 412204, 2201059, 2},
    {2201062, "zprt_ui_recents_command_update_menu_pop", 412205, 2201060, 2},
    {2201063, "zprt_ui_recents_command_close_pop", 412202, 2201063, 2},
    {2201064, "zprt_ui_recents_command_show_pop", 412206, 2201061, 2},
    {2201065, "zprt_ui_recents_command_hide_pop", 412207, 2201062, 2},
};

// The header's name of each number, beside the number hand-copied for the
// function it is named after.
#define NAMED(kind) {#kind, kind}
// The # operator takes the argument before it is expanded, so the string keeps the constant's name
// even where the constant is itself a macro. Order is free, because the test looks entries up by
// name, but each constant belongs here once: the number of entries is compared with the number of
// golden names.
const std::pair<const char*, int32_t> named_kinds[] = {
    NAMED(ZPRT_CONTROLLER_EVENT_RUN), NAMED(ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT),
    NAMED(ZPRT_CONTROLLER_EVENT_OPEN_LTZ), NAMED(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY),
    NAMED(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE), NAMED(ZPRT_CONTROLLER_EVENT_ENTER_BACKGROUND),
    NAMED(ZPRT_CONTROLLER_EVENT_QUIT), NAMED(ZPRT_UI_ABOUT_EVENT_CLOSE), NAMED(ZPRT_UI_ACCESS_EVENT_OK),
    NAMED(ZPRT_UI_ACCESS_EVENT_CANCEL), NAMED(ZPRT_UI_ACCESS_EVENT_INPUT_TEXT),
    NAMED(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), NAMED(ZPRT_UI_ZSITES_EVENT_MOVED), NAMED(ZPRT_UI_ZSITES_EVENT_RESIZED),
    NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_RELOAD), NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD),
    NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_REMOVE), NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_SHORTCUT),
    NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_COPY_ADDRESS), NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_COPY_SLIDE),
    NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_SOURCE), NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_INFO),
    NAMED(ZPRT_UI_ZSITES_EVENT_SELECT_CLOSE), NAMED(ZPRT_UI_ZSITES_EVENT_NOTIFICATION_CONFIRMATION),
    NAMED(ZPRT_UI_ERROR_EVENT_CLOSE), NAMED(ZPRT_UI_PASTILLE_EVENT_REPOSED),
    NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE), NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED),
    NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES), NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL),
    NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL), NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_CLOSE_ALL),
    NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS), NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_HELP),
    NAMED(ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT), NAMED(ZPRT_UI_PASTILLE_EVENT_MOVED), NAMED(ZPRT_UI_ENTRY_EVENT_SUBMIT),
    NAMED(ZPRT_UI_ENTRY_EVENT_CANCEL), NAMED(ZPRT_UI_FAVORITES_EVENT_CANCEL), NAMED(ZPRT_UI_VIEWSOURCE_EVENT_CLOSE),
    NAMED(ZPRT_UI_RECENTS_EVENT_CANCEL), NAMED(ZPRT_UI_RECENTS_EVENT_CLEAR), NAMED(ZPRT_CONTROLLER_COMMAND_SHUTDOWN),
    NAMED(ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE), NAMED(ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE),
    NAMED(ZPRT_UI_ABOUT_COMMAND_SHOW), NAMED(ZPRT_UI_ABOUT_COMMAND_HIDE), NAMED(ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE),
    NAMED(ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR), NAMED(ZPRT_UI_ACCESS_COMMAND_RESET_ERROR),
    NAMED(ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS), NAMED(ZPRT_UI_ACCESS_COMMAND_SHOW), NAMED(ZPRT_UI_ACCESS_COMMAND_HIDE),
    NAMED(ZPRT_UI_ACCESS_COMMAND_SUGGEST), NAMED(ZPRT_UI_ZSITES_COMMAND_UPDATE_LANGUAGE),
    NAMED(ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES), NAMED(ZPRT_UI_ZSITES_COMMAND_SITE_OPEN),
    NAMED(ZPRT_UI_ZSITES_COMMAND_SITE_CLOSE), NAMED(ZPRT_UI_ZSITES_COMMAND_SITE_SHOW),
    NAMED(ZPRT_UI_ZSITES_COMMAND_SITE_HIDE), NAMED(ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE),
    NAMED(ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS), NAMED(ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_PROPERTIES),
    NAMED(ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE), NAMED(ZPRT_UI_ERROR_COMMAND_RAISE_ERROR),
    NAMED(ZPRT_UI_ERROR_COMMAND_SHOW), NAMED(ZPRT_UI_ERROR_COMMAND_HIDE), NAMED(ZPRT_UI_PASTILLE_COMMAND_OPEN),
    NAMED(ZPRT_UI_PASTILLE_COMMAND_CLOSE), NAMED(ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE),
    NAMED(ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE), NAMED(ZPRT_UI_PASTILLE_COMMAND_SHOW),
    NAMED(ZPRT_UI_PASTILLE_COMMAND_HIDE), NAMED(ZPRT_UI_ENTRY_COMMAND_UPDATE_LANGUAGE),
    NAMED(ZPRT_UI_ENTRY_COMMAND_UPDATE_ENTRY), NAMED(ZPRT_UI_ENTRY_COMMAND_RESET), NAMED(ZPRT_UI_ENTRY_COMMAND_SHOW),
    NAMED(ZPRT_UI_ENTRY_COMMAND_HIDE), NAMED(ZPRT_UI_FAVORITES_COMMAND_UPDATE_LANGUAGE),
    NAMED(ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST), NAMED(ZPRT_UI_FAVORITES_COMMAND_UPDATE_MENU),
    NAMED(ZPRT_UI_FAVORITES_COMMAND_OPEN), NAMED(ZPRT_UI_FAVORITES_COMMAND_CLOSE),
    NAMED(ZPRT_UI_FAVORITES_COMMAND_SHOW), NAMED(ZPRT_UI_FAVORITES_COMMAND_HIDE),
    NAMED(ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE), NAMED(ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE),
    NAMED(ZPRT_UI_VIEWSOURCE_COMMAND_SHOW), NAMED(ZPRT_UI_VIEWSOURCE_COMMAND_HIDE),
    NAMED(ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT), NAMED(ZPRT_UI_RECENTS_COMMAND_OPEN),
    NAMED(ZPRT_UI_RECENTS_COMMAND_UPDATE_LANGUAGE), NAMED(ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST),
    NAMED(ZPRT_UI_RECENTS_COMMAND_UPDATE_MENU), NAMED(ZPRT_UI_RECENTS_COMMAND_CLOSE),
    NAMED(ZPRT_UI_RECENTS_COMMAND_SHOW), NAMED(ZPRT_UI_RECENTS_COMMAND_HIDE),
};
#undef NAMED

// One row of the included table without its name, which becomes the map key. Event rows get queue
// 0, as ZPRT_EVENT has no queue argument.
struct table_row {
  int32_t public_number;
  int32_t aaabnn;
  int32_t library;
  int queue;
};

// Includes the table with macros that turn each row into a map entry. The macros have to accept
// all columns in the table's order, even those they drop, so adding a column means changing them
// here and in the wrapper tests. A name listed twice would collapse into one entry and show up as
// a wrong size.
std::map<std::string, table_row> table_rows() {
  return {
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  {#name, {public_number, aaabnn, library, 0}},
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  {#name, {public_number, aaabnn, library, queue}},
#include "manzprt/zprt.inc"
  };
}

TEST(Numbering, TheTableAndItsMapsMatchTheGoldenNumbers) {
  const auto rows = table_rows();
  // Equal sizes, with each golden name found below, mean that the table has no row the golden
  // lists lack.
  ASSERT_EQ(rows.size(), std::size(golden_events) + std::size(golden_commands));
  for (const auto& g : golden_events) {
    // Asserted before at(), which would throw on a missing name without saying which one it was.
    ASSERT_TRUE(rows.count(g.name)) << g.name;
    const table_row& r = rows.at(g.name);
    EXPECT_EQ(r.public_number, g.public_number) << g.name;
    EXPECT_EQ(r.aaabnn, g.aaabnn) << g.name;
    EXPECT_EQ(r.library, g.library) << g.name;
    // Events come in from the caller, so their mapping runs from public to library number.
    // Commands go out, and theirs runs the other way.
    EXPECT_EQ(internal_zprt_event_library_number(g.public_number), g.library) << g.name;
    // An event's library number belongs to no queue.
    EXPECT_EQ(manzprt_command_queue(g.library), 0) << g.name;
  }
  for (const auto& g : golden_commands) {
    ASSERT_TRUE(rows.count(g.name)) << g.name;
    const table_row& r = rows.at(g.name);
    EXPECT_EQ(r.public_number, g.public_number) << g.name;
    EXPECT_EQ(r.aaabnn, g.aaabnn) << g.name;
    EXPECT_EQ(r.library, g.library) << g.name;
    EXPECT_EQ(internal_zprt_command_public_number(g.library), g.public_number) << g.name;
    // The queue is looked up by library number. As such 2201017 is the sites' update language in
    // queue 1; read as a public number it would be site show, in queue 2.
    EXPECT_EQ(manzprt_command_queue(g.library), g.queue) << g.name;
  }
}

TEST(Numbering, UnassignedNumbersMapToNothing) {
  // 1101039 and 1101040 are gaps in the public numbering, yet 1101039 is a real library number,
  // that of viewsource close. A lookup that took its argument for a library number would be caught
  // here. The rest lie just outside the assigned range or are zero and negative.
  for (int32_t n : {1101000, 1101039, 1101040, 1101045, 0, -1}) {
    // The answer for an unknown event lies one below the first assigned number, so it cannot be
    // confused with a real event.
    EXPECT_EQ(internal_zprt_event_library_number(n), 1101000) << n;
  }
  // These are library numbers. 2201054 to 2201056, 2201064 and 2201065 exist as public numbers
  // only, so a lookup in the wrong direction would find them; 2201053 is assigned in neither
  // numbering.
  for (int32_t n : {2201000, 2201053, 2201054, 2201055, 2201056, 2201064, 2201065, 2201066}) {
    // The fallback equals ZPRT_NO_COMMAND, so an unassigned library number reads as no command at
    // all.
    EXPECT_EQ(internal_zprt_command_public_number(n), 2201000) << n;
  }
}

// Derives each constant's name from its function and expects the header to agree:
// zprt_ui_about_event_close_report loses its ending, becomes ZPRT_UI_ABOUT_EVENT_CLOSE and must be
// 1101008.
TEST(Numbering, TheHeaderNamesEachNumberAfterItsFunction) {
  std::map<std::string, int32_t> golden;
  // The name is taken by value because it is cut and changed in place.
  auto add = [&](std::string name, int32_t number) {
    // Only the last part goes: interactive_state_timeout_report keeps its timeout.
    name.erase(name.rfind('_'));  // _report, _pop
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Events and commands can share one map because their names hold _event_ or _command_.
    golden[name] = number;
  };
  for (const auto& g : golden_events) add(g.name, g.public_number);
  for (const auto& g : golden_commands) add(g.name, g.public_number);
  // Both sides should come to 42 events and 55 commands, 97 in all. A constant left out of the
  // list fails here, before values are compared.
  ASSERT_EQ(std::size(named_kinds), golden.size());
  for (const auto& [name, number] : named_kinds) {
    ASSERT_TRUE(golden.count(name)) << name;
    EXPECT_EQ(number, golden.at(name)) << name;
  }
  // No function stands behind this constant, so it has no golden row and is checked by itself.
  EXPECT_EQ(ZPRT_NO_COMMAND, 2201000);
}

}  // namespace
