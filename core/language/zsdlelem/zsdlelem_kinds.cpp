// The kind table: every kind's names, pool, attribute slots with their rules,
// presence and identifier roles, children with their limits, and what it
// holds after its slots. Kinds whose own rules are not built yet carry their
// full slot list (records, accessors and data records need it) and are
// refused by the engine.
#include <cstddef>

#include "blist/blist.h"
#include "idset/idset.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

// Pastes the word onto the validator prefix, so RULE(count16) is
// internal_zsdlelem_validate_att_count16. The word names a rule and not necessarily the attribute:
// columns and rows share count16, and stretching and xitalic share spacing.
#define RULE(att) internal_zsdlelem_validate_att_##att

// A string-valued slot.
constexpr internal_slot_def S(const char* name, zsdlelem_att_rule rule, internal_presence presence = pr_optional,
                              internal_idset set = ids_none, internal_idmode mode = id_none,
                              internal_refcheck check = rc_none) {
  // The braces fill the leading members of internal_slot_def by position (name, type, rule, and in
  // D and C also the presence), so those members must keep their order. The rest are set by name.
  internal_slot_def d{name, vt_string, rule};
  d.presence = presence;
  d.set = set;
  d.mode = mode;
  d.check = check;
  return d;
}
// A slot of another type.
constexpr internal_slot_def V(const char* name, internal_vtype type, zsdlelem_att_rule rule,
                              internal_presence presence = pr_optional) {
  internal_slot_def d{name, type, rule};
  d.presence = presence;
  return d;
}
// A slot written with `defaults` when absent.
constexpr internal_slot_def D(const char* name, internal_vtype type, zsdlelem_att_rule rule,
                              std::array<int32_t, 3> defaults) {
  internal_slot_def d{name, type, rule, pr_defaulted};
  // A shorter list leaves the remaining words 0, so {1700} becomes 1700, 0, 0. An int slot needs
  // only the first word, a pair two and a color all three.
  d.defaults = defaults;
  return d;
}
// A slot that the value of slot `decider` requires (bit value - base of
// `mask` set) or refuses.
constexpr internal_slot_def C(const char* name, internal_vtype type, zsdlelem_att_rule rule, int8_t decider,
                              int32_t base, uint32_t mask) {
  // The decider is a position in the same slot table, not a name. With decider 3, base 1700 and
  // mask bit(1), a value of 1701 in slot 3 gives bit 1 and requires the slot, while 1700 gives bit
  // 0 and refuses it. Inserting a slot ahead of a decider means renumbering every C, CD and SC
  // that points past it.
  internal_slot_def d{name, type, rule, pr_conditional};
  d.decider = decider;
  d.decider_base = base;
  d.required_mask = mask;
  return d;
}
// An identifier slot, required, defining an identifier of `set`.
constexpr internal_slot_def ID(const char* name, internal_idset set, zsdlelem_att_rule rule = RULE(identifier)) {
  // Passing pr_required and id_define here is what makes the slot count as a definition.
  // largest_document looks for id_define when it adds up identifiers and their copies.
  return S(name, rule, pr_required, set, id_define);
}

// --- slots per kind ---------------------------------------------------------------------

constexpr internal_slot_def zivaron_zsdl_slots[] = {S("version", RULE(version), pr_required)};
// Conditional and defaulted slots beyond the builders above.
constexpr internal_slot_def CD(internal_slot_def d, std::array<int32_t, 3> defaults, bool marks = false) {
  // Takes a finished conditional slot and adds a fallback, leaving its decider and mask as they
  // were. Empty defaults, as given for string slots, still set has_default.
  d.has_default = true;
  d.defaults = defaults;
  d.marks = marks;
  return d;
}
constexpr internal_slot_def DM(const char* name, internal_vtype type, zsdlelem_att_rule rule,
                               std::array<int32_t, 3> defaults) {
  // Same presence and defaults as D, with marks set as well.
  internal_slot_def d = D(name, type, rule, defaults);
  d.marks = true;
  return d;
}
// A string-valued slot that the value of slot `decider` allows or refuses.
constexpr internal_slot_def SC(internal_slot_def d, int8_t decider, int32_t base, uint32_t mask) {
  // Overrides whatever presence S gave, so the pr_optional passed in at the uses below has no
  // effect. The identifier set, mode and check from S are kept, which is why S is built first and
  // wrapped.
  d.presence = pr_conditional;
  d.decider = decider;
  d.decider_base = base;
  d.required_mask = mask;
  return d;
}
// Absent: the parent's slot `from` is copied.
constexpr internal_slot_def INHERIT(internal_slot_def d, int8_t from) {
  // Only an optional slot becomes defaulted. A conditional one keeps pr_conditional, since its
  // decider must still be able to refuse it, and gains just the source position.
  if (d.presence == pr_optional) d.presence = pr_defaulted;
  // This is a position in the parent kind's table. Moving a slot in restext_slots therefore
  // changes what text_slots copies, with no compile error as long as the types agree.
  d.inherit = from;
  return d;
}
constexpr internal_slot_def FROM_PARENT(internal_slot_def d) {
  // The decider position set by C now refers to the parent's slots and not to the element's own.
  d.parent_decider = true;
  return d;
}
// The shift is on an unsigned 32-bit value, so n must be 0 to 31. A deciding word can thus lie at
// most 31 above its base.
constexpr uint32_t bit(int n) { return 1u << n; }
constexpr std::array<int32_t, 3> blue{0, 0, 255};

// Words the rules below decide on.
constexpr int32_t selection_base = 1700, aspect_base = 200, pix_base = 1600, figure_base = 600, crop_base = 400;
constexpr int32_t orientation_base = 1500, nature_base = 1300, goto_base = 900, input_base = 1000;
// Orientations 1504 to 1507, the ones that admit vstyle in both restext and text.
constexpr uint32_t vertical = bit(4) | bit(5) | bit(6) | bit(7);

// Slot 3 is selection and slot 5 is aspect. Selection 1701 requires bounds, and its default 1700
// refuses them. Aspects 200, 202 and 203 go with adjust and 204 goes with origin, while 201 admits
// neither.
constexpr internal_slot_def resimage_slots[] = {
    ID("resid", ids_resource, RULE(resid)), V("size", vt_pair, RULE(size), pr_required),
    S("fileref", RULE(fileref), pr_required, ids_file, id_required), D("selection", vt_int, RULE(selection), {1700}),
    C("bounds", vt_quad, RULE(bounds), 3, selection_base, bit(1)), D("aspect", vt_int, RULE(aspect), {200}),
    CD(C("adjust", vt_int, RULE(adjust), 5, aspect_base, bit(0) | bit(2) | bit(3)), {0}),
    CD(C("origin", vt_pair, RULE(origin), 5, aspect_base, bit(4)), {0, 0}, true)};
// Slot 4, pix, picks the extra attribute: 1602 takes color, 1601 and 1603 take alpha, and 1600
// takes neither.
constexpr internal_slot_def respixels_slots[] = {
    ID("resid", ids_resource, RULE(resid)), V("size", vt_pair, RULE(size), pr_required),
    V("columns", vt_int, RULE(count16), pr_required), V("rows", vt_int, RULE(count16), pr_required),
    V("pix", vt_int, RULE(pix), pr_required), CD(C("color", vt_color, RULE(color), 4, pix_base, bit(2)), blue, true),
    CD(C("alpha", vt_byte, RULE(hexbyte), 4, pix_base, bit(1) | bit(3)), {255})};
// Slot 3 is stroke, whose values 0 and 1 serve directly as bit numbers with base 0, so thick goes
// with stroke 1. Slot 2 is figure, and round goes with figure 601.
constexpr internal_slot_def resdraw_slots[] = {
    ID("resid", ids_resource, RULE(resid)), V("size", vt_pair, RULE(size), pr_required),
    V("figure", vt_int, RULE(figure), pr_required), V("stroke", vt_int, RULE(onoff), pr_required),
    CD(C("thick", vt_int, RULE(thick), 3, 0, bit(1)), {8}),
    CD(C("round", vt_pair, RULE(size), 2, figure_base, bit(1)), {16, 16}, true), DM("color", vt_color, RULE(color), blue)};
// Crop 402 requires corners. Stroke 1 admits thick and close, and stroke 0 admits fill, so fill
// never appears together with those two. The last decider, 8, is spread: adjust is admitted only
// when spread is 0.
constexpr internal_slot_def respath_slots[] = {
    ID("resid", ids_resource, RULE(resid)), V("size", vt_pair, RULE(size), pr_required),
    V("crop", vt_int, RULE(crop), pr_required), C("corners", vt_quad, RULE(corners), 2, crop_base, bit(2)),
    V("stroke", vt_int, RULE(onoff), pr_required), CD(C("thick", vt_int, RULE(thick), 4, 0, bit(1)), {8}),
    CD(C("close", vt_int, RULE(onoff), 4, 0, bit(1)), {0}), CD(C("fill", vt_int, RULE(fill), 4, 0, bit(0)), {700}),
    V("spread", vt_int, RULE(onoff), pr_required), CD(C("adjust", vt_int, RULE(adjust), 8, 0, bit(0)), {0}),
    DM("color", vt_color, RULE(color), blue)};
constexpr internal_slot_def setfont_slots[] = {ID("fontid", ids_font)};
// This order is also the order of the members in zsdlelem_font_data_t. The offsets of height and
// color are checked below, so a new slot must go into both at the same place.
constexpr internal_slot_def font_slots[] = {
    V("scripts", vt_scripts, RULE(scripts), pr_required), V("pfont", vt_int, RULE(pfont), pr_required),
    V("height", vt_real, RULE(height), pr_required), D("spacing", vt_int, RULE(spacing), {0}),
    D("stretching", vt_int, RULE(spacing), {0}), D("xbold", vt_int, RULE(xbold), {0}),
    D("xitalic", vt_int, RULE(spacing), {0}), D("underline", vt_int, RULE(onoff), {0}),
    D("strikeout", vt_int, RULE(onoff), {0}), D("opacity", vt_int, RULE(opacity), {100}),
    D("color", vt_color, RULE(color), blue)};
// text_slots refers to these slots by position: 2 for the orientation that decides vstyle, and 3
// to 6 for the values it copies.
constexpr internal_slot_def restext_slots[] = {
    ID("resid", ids_resource, RULE(resid)), V("size", vt_pair, RULE(size), pr_required),
    V("orientation", vt_int, RULE(orientation), pr_required),
    S("fontref", RULE(fontref), pr_required, ids_font, id_required), D("talign", vt_int, RULE(talign), {1800}),
    D("linespace", vt_int, RULE(linespace), {0}),
    CD(C("vstyle", vt_int, RULE(vstyle), 2, orientation_base, vertical), {2100})};
// A text takes what it does not say from its restext.
constexpr internal_slot_def text_slots[] = {
    INHERIT(S("fontref", RULE(fontref), pr_optional, ids_font, id_required), 3),
    INHERIT(V("talign", vt_int, RULE(talign)), 4), INHERIT(V("linespace", vt_int, RULE(linespace)), 5),
    INHERIT(CD(FROM_PARENT(C("vstyle", vt_int, RULE(vstyle), 2, orientation_base, vertical)), {}), 6),
    D("join", vt_int, RULE(join), {1100})};
constexpr internal_slot_def setfilter_slots[] = {ID("filterid", ids_filter)};

// Effects 500..511 (light, contrast, saturation, hue, solarize, addcolor,
// mixcolor, negative, lumakey, chromakey, lumatoalpha, alphatoluma): which
// require each attribute; every other effect refuses it.
constexpr int32_t effect_base = 500;
// Works only for effects 500 to 531. Effect 503, for example, becomes 1 << 3 = 8.
constexpr uint32_t effect_bit(int32_t effect) { return 1u << (effect - effect_base); }
constexpr uint32_t level_effects = effect_bit(500) | effect_bit(501) | effect_bit(502) | effect_bit(504) |
                                   effect_bit(505) | effect_bit(506);
constexpr uint32_t angle_effects = effect_bit(503);
constexpr uint32_t tolerance_effects = effect_bit(508) | effect_bit(509);
constexpr uint32_t color_effects = effect_bit(505) | effect_bit(506) | effect_bit(508) | effect_bit(509);
// Slot 0, effect, decides all the others. Effect 505 needs both level and color, 508 needs
// tolerance and color, 503 needs angle alone, and 507, 510 and 511 take no further attribute. None
// of these has a default, so an attribute that the effect calls for must be written.
constexpr internal_slot_def filter_slots[] = {
    V("effect", vt_int, RULE(effect), pr_required),
    C("level", vt_int, RULE(level), 0, effect_base, level_effects),
    C("angle", vt_int, RULE(angle), 0, effect_base, angle_effects),
    C("tolerance", vt_int, RULE(tolerance), 0, effect_base, tolerance_effects),
    C("color", vt_color, RULE(color), 0, effect_base, color_effects)};

constexpr internal_slot_def setrelief_slots[] = {ID("reliefid", ids_relief)};
// Color takes three bytes, so it ends at offset 11 of the data record and blur moves up to 12. The
// check on blur_x below covers this gap.
constexpr internal_slot_def relief_slots[] = {
    V("rpos", vt_pair, RULE(rpos), pr_required), D("color", vt_color, RULE(color), {255, 255, 255}),
    D("blur", vt_pair, RULE(blur), {0, 0, 0}), D("opacity", vt_int, RULE(opacity), {100, 0, 0})};
constexpr internal_slot_def setshadow_slots[] = {ID("shadowid", ids_shadow)};
constexpr internal_slot_def shadow_slots[] = {
    V("rpos", vt_pair, RULE(rpos), pr_required), D("color", vt_color, RULE(color), {0, 0, 0}),
    D("blur", vt_pair, RULE(blur), {0, 0, 0}), D("opacity", vt_int, RULE(opacity), {100, 0, 0})};
constexpr internal_slot_def resmerge_slots[] = {ID("resid", ids_resource, RULE(resid)),
                                                V("size", vt_pair, RULE(size), pr_required)};
// Merges and layers place a resource with the same attributes; a layer adds
// its identity and its part in a button.
#define PLACEMENT_SLOTS                                                                                         \
  S("resref", RULE(resref), pr_required, ids_resource, id_required), D("flip", vt_int, RULE(flip), {800}),     \
      S("filterref", RULE(filterref), pr_optional, ids_filter, id_optional),                                 \
      S("reliefref", RULE(reliefref), pr_optional, ids_relief, id_optional),                                 \
      DM("blur", vt_pair, RULE(blur), {0, 0}), D("opacity", vt_int, RULE(opacity), {100}),                   \
      D("angle", vt_int, RULE(angle), {0}), D("sharpness", vt_int, RULE(sharpness), {0}),                    \
      V("pos", vt_pair, RULE(pos), pr_required), D("align", vt_int, RULE(align), {104}),                      \
      V("combine", vt_int, RULE(combine), pr_required),                                                        \
      S("shadowref", RULE(shadowref), pr_optional, ids_shadow, id_optional)
// Built by hand because none of the builders sets only_parent and only_value. The slot is
// required, and the two members tie its value to the kind of parent: layer is listed both as a
// child of the root and as a child of button.
constexpr internal_slot_def leapout_slot() {
  internal_slot_def d = V("leapout", vt_int, RULE(leapout), pr_required);
  d.only_parent = zsdlelem_kind_button;
  d.only_value = 1201;  // "lead"
  return d;
}
constexpr internal_slot_def visible_slot() {
  // pr_parent makes the presence depend on where the layer stands, and parent_kind names button as
  // the parent that matters.
  internal_slot_def d = V("visible", vt_int, RULE(visible), pr_parent);
  d.parent_kind = zsdlelem_kind_button;
  return d;
}
constexpr internal_slot_def merge_slots[] = {PLACEMENT_SLOTS};
// The twelve placement slots take positions 2 to 13, which puts visible at 14 and reactivity at
// 15. The check on field[15] below fails if the shared list grows or shrinks without the data
// record following.
constexpr internal_slot_def layer_slots[] = {ID("layerid", ids_layer), leapout_slot(), PLACEMENT_SLOTS,
                                             visible_slot(), D("reactivity", vt_byte, RULE(hexbyte), {127})};
#undef PLACEMENT_SLOTS
// Slot 1, nature, decides: 1300 goes with name and cache, 1301 with name and dataref, and any
// other nature refuses all three. Dataref carries has_default while name does not, so name has
// nothing to fall back on.
constexpr internal_slot_def file_slots[] = {
    ID("fileid", ids_file), V("nature", vt_int, RULE(nature), pr_required),
    SC(S("name", RULE(name)), 1, nature_base, bit(0) | bit(1)),
    CD(C("cache", vt_int, RULE(onoff), 1, nature_base, bit(0)), {0}),
    CD(SC(S("dataref", RULE(dataref), pr_optional, ids_data, id_optional), 1, nature_base, bit(1)), {})};
// Slot 1, goto, selects one destination: 900 takes fileref and entryref, 901 takes address and 902
// takes uri. The bits do not overlap, so attributes of two destinations cannot be combined.
constexpr internal_slot_def button_slots[] = {
    ID("buttonid", ids_button), V("goto", vt_int, RULE(go_to), pr_required),
    SC(S("fileref", RULE(fileref), pr_optional, ids_file, id_required, rc_static_file), 1, goto_base, bit(0)),
    CD(SC(S("entryref", RULE(dataref), pr_optional, ids_entry, id_optional), 1, goto_base, bit(0)), {}),
    C("address", vt_address, RULE(address), 1, goto_base, bit(1)), C("uri", vt_uri, RULE(uri), 1, goto_base, bit(2))};
constexpr internal_slot_def next_slots[] = {
    V("delay", vt_int, RULE(delay), pr_required),
    S("fileref", RULE(fileref), pr_required, ids_file, id_required, rc_static_file)};
constexpr internal_slot_def redirect_slots[] = {
    S("fileref", RULE(fileref), pr_required, ids_file, id_required, rc_static_file)};
constexpr internal_slot_def setdata_slots[] = {ID("dataid", ids_data)};
constexpr internal_slot_def data_slots[] = {S("key", RULE(key), pr_required)};
// id_always is the one use of that mode in the table. It does not define an identifier, so session
// adds nothing to the identifier count in largest_document.
constexpr internal_slot_def session_slots[] = {
    S("dataref", RULE(dataref), pr_required, ids_data, id_always), V("remember", vt_int, RULE(remember), pr_required)};
// Slot 2, input, decides: 1000 and 1001 require max, and only 1000 admits preset.
constexpr internal_slot_def entry_slots[] = {
    ID("entryid", ids_entry), S("key", RULE(key), pr_required), V("input", vt_int, RULE(input), pr_required),
    C("max", vt_int, RULE(max), 2, input_base, bit(0) | bit(1)),
    CD(SC(S("preset", RULE(preset)), 2, input_base, bit(0)), {})};

// --- children -------------------------------------------------------------------------------

// The root's children in dispatch order, each with its most per document (0:
// bounded by the tree's resource and layer counters instead).
constexpr internal_child_def root_children[internal_root_children] = {
    {zsdlelem_kind_resimage, 0, 0}, {zsdlelem_kind_respixels, 0, 0}, {zsdlelem_kind_resdraw, 0, 0},
    {zsdlelem_kind_respath, 0, 0},  {zsdlelem_kind_setfont, 0, 32},  {zsdlelem_kind_restext, 0, 0},
    {zsdlelem_kind_setfilter, 0, 32}, {zsdlelem_kind_setrelief, 0, 32}, {zsdlelem_kind_setshadow, 0, 32},
    {zsdlelem_kind_resmerge, 0, 0}, {zsdlelem_kind_layer, 0, 0},     {zsdlelem_kind_file, 0, 64},
    {zsdlelem_kind_button, 0, 32},  {zsdlelem_kind_next, 0, 1},      {zsdlelem_kind_redirect, 0, 1},
    {zsdlelem_kind_setdata, 0, 32}, {zsdlelem_kind_session, 0, 1},   {zsdlelem_kind_entry, 0, 16}};
// Each row gives the kind with its least and most per parent. The pool sizes in the kind table
// follow from it: 32 setfonts of up to 16 fonts make the 512 of font, and 128 restexts of 16 texts
// make the 2048 of text. Raise both together.
constexpr internal_child_def setfont_children[] = {{zsdlelem_kind_font, 1, 16}};
constexpr internal_child_def restext_children[] = {{zsdlelem_kind_text, 1, 16}};
constexpr internal_child_def setfilter_children[] = {{zsdlelem_kind_filter, 1, 8}};
constexpr internal_child_def setrelief_children[] = {{zsdlelem_kind_relief, 1, 4}};
constexpr internal_child_def setshadow_children[] = {{zsdlelem_kind_shadow, 1, 4}};
constexpr internal_child_def resmerge_children[] = {{zsdlelem_kind_merge, 1, 16}};
// Layers in buttons use the same pool and the same counter_layer as layers under the root. That is
// why layer stays at 128 although 32 buttons of 16 layers would come to 512.
constexpr internal_child_def button_children[] = {{zsdlelem_kind_layer, 1, 16}};
constexpr internal_child_def setdata_children[] = {{zsdlelem_kind_data, 1, 16}};

// Expands to two initialisers, the array and its length, so the count cannot drift from the table
// when a slot is added.
#define SLOTS(kind) kind##_slots, std::size(kind##_slots)
#define NO_CHILDREN nullptr, 0
#define CHILDREN(kind) kind##_children, std::size(kind##_children)

// Rows must run in kind order without gaps, as lookups subtract zsdlelem_kind_first and index
// directly. The number after the class name is the most elements of the kind in one document, from
// which the pool and the shared classes are sized. The last two members are the content and finish
// functions. Leaving them out gives null, and a row with only a finish function writes nullptr in
// the content place.
constexpr internal_kind_def kinds[zsdlelem_kind_count] = {
    {2, "zivaron_zsdl", "zivaron-zsdl", "zsdlelem-zivaron-zsdl", 1, SLOTS(zivaron_zsdl), root_children,
     internal_root_children, tail_root, counter_none, true},
    {3, "resimage", "resimage", "zsdlelem-resimage", 128, SLOTS(resimage), NO_CHILDREN, tail_none, counter_resource,
     true},
    {4, "respixels", "respixels", "zsdlelem-respixels", 128, SLOTS(respixels), NO_CHILDREN, tail_pixels,
     counter_resource, true, internal_zsdlelem_pixels_content},
    {5, "resdraw", "resdraw", "zsdlelem-resdraw", 128, SLOTS(resdraw), NO_CHILDREN, tail_none, counter_resource, true},
    {6, "respath", "respath", "zsdlelem-respath", 128, SLOTS(respath), NO_CHILDREN, tail_path, counter_resource,
     true, internal_zsdlelem_path_content},
    {7, "setfont", "setfont", "zsdlelem-setfont", 32, SLOTS(setfont), CHILDREN(setfont), tail_count, counter_none,
     true, nullptr, internal_zsdlelem_setfont_finish},
    {8, "font", "font", "zsdlelem-font", 512, SLOTS(font), NO_CHILDREN, tail_none, counter_none, true},
    {9, "restext", "restext", "zsdlelem-restext", 128, SLOTS(restext), CHILDREN(restext), tail_count,
     counter_resource, true},
    {10, "text", "text", "zsdlelem-text", 2048, SLOTS(text), NO_CHILDREN, tail_text, counter_none, true,
     internal_zsdlelem_text_content},
    {11, "setfilter", "setfilter", "zsdlelem-setfilter", 32, SLOTS(setfilter), CHILDREN(setfilter), tail_count,
     counter_none, true},
    {12, "filter", "filter", "zsdlelem-filter", 256, SLOTS(filter), NO_CHILDREN, tail_none, counter_none, true},
    {13, "setrelief", "setrelief", "zsdlelem-setrelief", 32, SLOTS(setrelief), CHILDREN(setrelief), tail_count,
     counter_none, true},
    {14, "relief", "relief", "zsdlelem-relief", 128, SLOTS(relief), NO_CHILDREN, tail_none, counter_none, true},
    {15, "setshadow", "setshadow", "zsdlelem-setshadow", 32, SLOTS(setshadow), CHILDREN(setshadow), tail_count,
     counter_none, true},
    {16, "shadow", "shadow", "zsdlelem-shadow", 128, SLOTS(shadow), NO_CHILDREN, tail_none, counter_none, true},
    {17, "resmerge", "resmerge", "zsdlelem-resmerge", 128, SLOTS(resmerge), CHILDREN(resmerge), tail_count,
     counter_resource, true},
    {18, "merge", "merge", "zsdlelem-merge", 2048, SLOTS(merge), NO_CHILDREN, tail_none, counter_none, true, nullptr,
     internal_zsdlelem_merge_finish},
    {19, "layer", "layer", "zsdlelem-layer", 128, SLOTS(layer), NO_CHILDREN, tail_none, counter_layer, true, nullptr,
     internal_zsdlelem_layer_finish},
    {20, "file", "file", "zsdlelem-file", 64, SLOTS(file), NO_CHILDREN, tail_stream, counter_none, true,
     internal_zsdlelem_file_content},
    {21, "button", "button", "zsdlelem-button", 32, SLOTS(button), CHILDREN(button), tail_count, counter_none, true,
     nullptr, internal_zsdlelem_button_finish},
    {22, "next", "next", "zsdlelem-next", 1, SLOTS(next), NO_CHILDREN, tail_none, counter_none, true},
    {23, "redirect", "redirect", "zsdlelem-redirect", 1, SLOTS(redirect), NO_CHILDREN, tail_none, counter_none, true},
    {24, "setdata", "setdata", "zsdlelem-setdata", 32, SLOTS(setdata), CHILDREN(setdata), tail_count, counter_none,
     true, nullptr, internal_zsdlelem_setdata_finish},
    {25, "data", "data", "zsdlelem-data", 512, SLOTS(data), NO_CHILDREN, tail_text, counter_none, true,
     internal_zsdlelem_data_content},
    {26, "session", "session", "zsdlelem-session", 1, SLOTS(session), NO_CHILDREN, tail_none, counter_none, true},
    {27, "entry", "entry", "zsdlelem-entry", 16, SLOTS(entry), NO_CHILDREN, tail_none, counter_none, true, nullptr,
     internal_zsdlelem_entry_finish},
};

// --- layouts ---------------------------------------------------------------------------------

constexpr uint32_t align_up(uint32_t offset, uint32_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

// The room a slot takes in the public data record, which differs from its room in the element,
// where values are held as 32-bit words.
struct field_shape {
  uint32_t size;
  uint32_t alignment;
};

// Must match the C++ types of the public records. The pairs, quads, reals and scripts are copied
// by get_data as 4 * internal_vtype_words bytes, so their sizes here must equal that. A uri is a
// string handle followed by its scheme. Ints, strings and addresses fall to the default of four
// bytes.
constexpr field_shape data_shape(internal_vtype t) {
  switch (t) {
    case vt_pair: case vt_uri: return {8, 4};
    case vt_quad: return {16, 4};
    case vt_color: return {3, 1};
    case vt_byte: return {1, 1};
    case vt_real: return {8, 8};
    case vt_scripts: return {64, 4};
    default: return {4, 4};
  }
}

// Computes two things in one pass: where each slot's words and string sit inside an element, and
// at which byte its field sits in the public record. The second repeats the compiler's own struct
// layout rules, so that get_data can fill any record without knowing its type.
constexpr internal_layout make_layout(const internal_kind_def& k) {
  internal_layout l{};
  uint32_t offset = 0;
  // Starts at 4 because the records hold four-byte handles and ints. Only a vt_real slot or the
  // pointer in a pixels or path tail raises it to 8.
  uint32_t widest = 4;
  for (uint32_t i = 0; i < k.slot_count; ++i) {
    const internal_vtype t = k.slots[i].type;
    l.word[i] = l.words;
    l.words += internal_vtype_words(t);
    // Set for every slot, also for those without a string, where it is just the number of strings
    // so far. Only string and uri slots may be looked up through it.
    l.string[i] = l.strings;
    if (t == vt_string || t == vt_uri) ++l.strings;
    const field_shape s = data_shape(t);
    offset = align_up(offset, s.alignment);
    l.field[i] = offset;
    offset += s.size;
    if (s.alignment > widest) widest = s.alignment;
  }
  // Byte-sized fields can leave the offset uneven. In layer, reactivity ends at 69 and the offset
  // becomes 72.
  offset = align_up(offset, 4);
  l.tail_field = offset;
  switch (k.tail) {
    case tail_count: case tail_text: case tail_stream: offset += 4; break;
    case tail_root: offset += 4 * internal_root_children; break;
    case tail_pixels: case tail_path:
      // The tail is a handle, a count and a capacity, then an eight-byte pointer on an eight-byte
      // boundary. In respixels the tail starts at 28, the three words end at 40, and the pointer
      // fills 40 to 48. Nothing may follow the pointer, as get_data finds it at data_size - 8.
      offset = align_up(offset + 12, 8) + 8;
      widest = 8;
      break;
    default: break;
  }
  // Pads the end to the widest member, as the compiler does for a struct, so that the result can
  // be compared with sizeof.
  l.data_size = align_up(offset, widest);
  // One allocation holds the element header, its slots, the value words and the string handles.
  // The model registers each class with this size, so anything added to the element's trailing
  // storage must be counted here.
  l.record_size = static_cast<uint32_t>(sizeof(internal_element) + k.slot_count * sizeof(internal_slot)) +
                  4 * (l.words + l.strings);
  return l;
}

constexpr std::array<internal_layout, zsdlelem_kind_count> make_layouts() {
  std::array<internal_layout, zsdlelem_kind_count> out{};
  for (int32_t i = 0; i < zsdlelem_kind_count; ++i) out[i] = make_layout(kinds[i]);
  return out;
}

constexpr std::array<internal_layout, zsdlelem_kind_count> layouts = make_layouts();

// Runs at compile time and guards what the lookups and the engine take for granted: kind numbers
// that match their positions, slot counts within the fixed arrays, and identifier slots that name
// a set.
constexpr bool table_is_sound() {
  for (int32_t i = 0; i < zsdlelem_kind_count; ++i) {
    const internal_kind_def& k = kinds[i];
    if (k.kind != i + zsdlelem_kind_first || k.slot_count > internal_max_slots) return false;
    for (uint32_t s = 0; s < k.slot_count; ++s) {
      // The index test also covers a parent-decided slot. In text, vstyle is slot 3 and its
      // decider is the parent's slot 2, so it passes.
      const internal_slot_def& d = k.slots[s];
      // A decider must come before the slots it decides.
      if (d.presence == pr_conditional && (d.decider < 0 || static_cast<uint32_t>(d.decider) >= s)) return false;
      if (d.mode != id_none && d.set == ids_none) return false;
    }
  }
  return true;
}
static_assert(table_is_sound());

// The data records are laid out as the table says.
#define ZSDLELEM_DATA_SIZE_CHECK(number, kind) \
  static_assert(layouts[number - 2].data_size == sizeof(zsdlelem_##kind##_data_t), #kind " data record");
// One size check per kind. Equal sizes do not prove equal order, since two four-byte members could
// be swapped unnoticed, so the checks below pin single offsets as well.
ZSDLELEM_KINDS(ZSDLELEM_DATA_SIZE_CHECK)
#undef ZSDLELEM_DATA_SIZE_CHECK
static_assert(layouts[zsdlelem_kind_font - 2].field[2] == offsetof(zsdlelem_font_data_t, height));
static_assert(layouts[zsdlelem_kind_font - 2].field[10] == offsetof(zsdlelem_font_data_t, color));
static_assert(layouts[zsdlelem_kind_respixels - 2].field[6] == offsetof(zsdlelem_respixels_data_t, alpha));
static_assert(layouts[zsdlelem_kind_respixels - 2].tail_field == offsetof(zsdlelem_respixels_data_t, content));
static_assert(layouts[zsdlelem_kind_respath - 2].tail_field == offsetof(zsdlelem_respath_data_t, content));
static_assert(layouts[zsdlelem_kind_relief - 2].field[2] == offsetof(zsdlelem_relief_data_t, blur_x));
static_assert(layouts[zsdlelem_kind_layer - 2].field[15] == offsetof(zsdlelem_layer_data_t, reactivity));
static_assert(layouts[zsdlelem_kind_button - 2].field[5] == offsetof(zsdlelem_button_data_t, uri));
static_assert(layouts[zsdlelem_kind_button - 2].tail_field == offsetof(zsdlelem_button_data_t, layer_count));
static_assert(layouts[zsdlelem_kind_resimage - 2].field[7] == offsetof(zsdlelem_resimage_data_t, origin_x));
static_assert(layouts[zsdlelem_kind_zivaron_zsdl - 2].tail_field ==
              offsetof(zsdlelem_zivaron_zsdl_data_t, resimage_count));
static_assert(layouts[zsdlelem_kind_entry - 2].field[4] == offsetof(zsdlelem_entry_data_t, preset));

// --- what one document takes of the shared classes ------------------------------------

// Elements of a kind that one document holds at its peak: its most, and one
// more refused at attachment (a resource or layer beyond the tree's counter),
// or for the kinds that such a refused container holds, its children.
constexpr uint32_t most_children = 16;
// A restext counts as 128 + 1 = 129, and a text as 2048 + 16 = 2064, because one refused restext
// may bring a full set of texts. The test for 512 singles out font, text, merge and data.
constexpr uint32_t peak(const internal_kind_def& k) { return k.most + (k.most >= 512 ? most_children : 1); }

struct document_cost {
  uint32_t strings;   // slot strings, contents, identifier copies, scratch
  uint32_t lists;     // child lists and the tree's element list
  uint32_t streams;
  uint32_t ids;       // entries of the global identifier set
  uint32_t addresses;  // address objects of buttons
};

// What one address object holds (its reference list and three lists and a
// string per part), and the lists one parse works with at most: the list
// of the value's code points and the parse's own three.
constexpr uint32_t address_lists = 7;
constexpr uint32_t address_strings = 3;
constexpr uint32_t address_parse_lists = 4;

// Adds up every kind at its own peak. The kinds that share counter_resource are each counted in
// full, so the sum is an upper bound and not a document that must be possible. It starts with two
// scratch strings and the tree's element list.
constexpr document_cost largest_document() {
  document_cost cost{2, 1, 0, 0, 0};
  for (const internal_kind_def& k : kinds) {
    const internal_layout l = make_layout(k);
    uint32_t defined = 0;
    for (uint32_t s = 0; s < k.slot_count; ++s) defined += k.slots[s].mode == id_define ? 1 : 0;
    const bool content = k.tail == tail_text || k.tail == tail_pixels || k.tail == tail_path || k.tail == tail_stream;
    // An element needs its slot strings, one more for content, and two copies of each identifier
    // it defines. For file that is 3 + 1 + 2 = 6 strings, times a peak of 65, which gives 390.
    cost.strings += peak(k) * (l.strings + (content ? 1 : 0) + 2 * defined);
    cost.lists += (k.tail == tail_count || k.tail == tail_root) ? peak(k) : 0;
    cost.streams += k.tail == tail_stream ? peak(k) : 0;
    cost.ids += peak(k) * defined;
    for (uint32_t s = 0; s < k.slot_count; ++s) cost.addresses += k.slots[s].type == vt_address ? peak(k) : 0;
  }
  return cost;
}

// Ten of the largest documents validated at once on the worker threads must
// all fit the shared classes, with half of each left to everything else.
constexpr uint32_t concurrent_documents = 10;
constexpr document_cost largest = largest_document();
static_assert(2 * concurrent_documents * largest.strings <= ustring_max_instances);
static_assert(2 * concurrent_documents * largest.lists <= blist_max_instances);
static_assert(2 * concurrent_documents * largest.streams <= mstream_max_instances);
// No factor of ten here, because the limit is on the entries of a single set, and each document
// has its own. The identifier-defining kinds add up to 1183.
static_assert(largest.ids <= idset_max_count);
static_assert(2 * concurrent_documents * (largest.addresses * address_lists + address_parse_lists) <=
              nlist_max_instances);
static_assert(2 * concurrent_documents * largest.addresses * address_strings <= mstring_max_instances);
static_assert(2 * concurrent_documents * largest.addresses <= manizap_max_instances);
// Each document takes one global set and one for each identifier set. Unlike the checks above,
// this one keeps no half in reserve.
static_assert(concurrent_documents * (1 + ids_count) <= idset_max_instances);
// Every element pool holds the peak of ten documents.
constexpr bool pools_hold_ten_documents() {
  for (const internal_kind_def& k : kinds) {
    // The right side repeats capacity() in the model, which sizes the pools actually registered.
    // Change both together. For font it compares 10 * 528 = 5280 with 20 * 513 = 10260.
    if (concurrent_documents * peak(k) > 20 * (k.most + 1)) return false;
  }
  return true;
}
static_assert(pools_hold_ten_documents());

}  // namespace

// Does not check the range, so the caller must pass a valid kind. The reference is to static
// storage and stays valid for the whole run.
const internal_kind_def& internal_zsdlelem_kind(int32_t kind) { return kinds[kind - zsdlelem_kind_first]; }
const internal_layout& internal_zsdlelem_layout(int32_t kind) { return layouts[kind - zsdlelem_kind_first]; }
