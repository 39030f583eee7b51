/*
 * Turns an XML node tree into text by recursive descent. Each entry point picks a view and calls
 * internal_write, which checks both objects and runs one internal_writer over the node or its
 * children. The writer dispatches on node type, passes the depth down for indentation and line
 * breaks, and gathers the characters in a buffer of its own. Only after the whole walk has
 * succeeded does save hand that buffer to the target string, so a failure halfway leaves the
 * target alone.
 */
#include "c14n/c14n.h"

#include "platform/unit.h"
#include "xmlbuffer/xmlbuffer.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(c14n)

namespace {

// In attribute and text the default branch serves both zsdl_request and ucsr_path, so a view added
// here would silently take their form there.
enum class internal_view { tree = 101, normalize = 102, zsdl_request = 103, ucsr_path = 104 };

// Deeper nesting than any document the system reads or builds; a guard
// against a hand-built node that is its own descendant.
constexpr int32_t internal_max_depth = 1024;

constexpr uint32_t internal_tab = 0x09;
constexpr uint32_t internal_lf = 0x0A;

// What escaping a text needs.
struct internal_escapes {
  bool greater;         // every ">"
  bool closing_marker;  // the ">" of "]]>"
  // Only this quote is escaped; the other kind stays as it is, being harmless inside the value.
  uint32_t quote;       // the quote a value is written with, 0 for none
  bool both_quotes;     // both quotes (normalize)
};

// Serves one write. Each writing method returns false at the first refusal, and the && chains
// carry that straight up, leaving a partial text that is never saved.
class internal_writer {
 public:
  explicit internal_writer(internal_view view) : view_(view) {}
  ~internal_writer() {
    out_.release();
    scratch_.release();
  }
  // A copy would share the buffers, and both destructors would release them.
  internal_writer(const internal_writer&) = delete;
  internal_writer& operator=(const internal_writer&) = delete;

  bool write_node(xmlnode_object_t node, int32_t depth) {
    // Depth starts at 0, so levels 0 to 1024 are written and a node at 1025 fails the whole write.
    if (depth > internal_max_depth) return false;
    switch (xmlnode_explore_get_type(node)) {
      case xmlnode_type_xmldecl: return declaration(node, depth);
      case xmlnode_type_comment: return comment(node, depth);
      case xmlnode_type_element: return element(node, depth);
      case xmlnode_type_text: return text(node, depth);
      case xmlnode_type_pi: return processing_instruction(node, depth);
      case xmlnode_type_doctype: return doctype(node, depth);
      case xmlnode_type_cdata: return cdata(node, depth);
      // An unknown type fails the write instead of dropping a node unnoticed.
      default: return false;
    }
  }

  // Depth is that of the children, not of the node: element passes its own depth plus one, while
  // internal_write passes 0.
  bool write_children(xmlnode_object_t node, int32_t depth) {
    const int32_t count = xmlnode_explore_get_child_count(node);
    if (count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
      const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
      if (child == 0 || !write_node(child, depth)) return false;
    }
    return true;
  }

  bool save(ustring_object_t target) {
    // An empty result is a success, for example a lone comment in the normalize view, and the
    // target must then become empty too.
    if (out_.count == 0) return ustring_clear(target) == 1;
    return ustring_load_from_buffer(target, {out_.count, out_.items}, 0) == 1;
  }

 private:
  bool normalize() const { return view_ == internal_view::normalize; }

  bool put(uint32_t c) { return out_.push(c); }
  bool put(const char* ascii) {
    for (; *ascii != '\0'; ++ascii) {
      if (!out_.push(static_cast<uint8_t>(*ascii))) return false;
    }
    return true;
  }
  bool put(xmlsource_span_t span) { return out_.append(span.items, span.count); }
  bool indent(int32_t depth) {
    for (int32_t i = 0; i < depth; ++i) {
      if (!put(internal_tab)) return false;
    }
    return true;
  }

  // Copies the span, replacing characters as the flags ask. With closing_marker, "a]]>b" becomes
  // "a]]&gt;b" while "a>b" stays; the i >= 2 test keeps the look back inside the span.
  bool put_escaped(xmlsource_span_t s, const internal_escapes& e) {
    for (uint32_t i = 0; i < s.count; ++i) {
      const uint32_t c = s.items[i];
      bool ok = true;
      if (c == '&') {
        ok = put("&amp;");
      } else if (c == '<') {
        ok = put("&lt;");
      } else if (c == '>' && (e.greater || (e.closing_marker && i >= 2 && s.items[i - 1] == ']' &&
                                            s.items[i - 2] == ']'))) {
        ok = put("&gt;");
      } else if (c == '"' && (e.both_quotes || e.quote == '"')) {
        ok = put("&quot;");
      } else if (c == '\'' && (e.both_quotes || e.quote == '\'')) {
        ok = put("&apos;");
      } else {
        ok = put(c);
      }
      if (!ok) return false;
    }
    return true;
  }

  // Space normalisation: LF and TAB become spaces, runs of spaces one space,
  // leading and trailing spaces go. Written into `scratch_`.
  xmlsource_span_t normalized(xmlsource_span_t s) {
    // Each call reuses the one scratch buffer, so a returned span must be written out before the
    // next call.
    scratch_.empty();
    for (uint32_t i = 0; i < s.count; ++i) {
      uint32_t c = s.items[i];
      if (c == internal_lf || c == internal_tab) c = ' ';
      // A space is dropped at the start or after another space. Space, a, LF, TAB, b, space gives
      // "a b" plus one space, which the trim below removes.
      if (c == ' ' && (scratch_.count == 0 || scratch_.items[scratch_.count - 1] == ' ')) continue;
      // An empty result is valid, so failure needs a count of its own, which failed() tests.
      if (!scratch_.push(c)) return {nullptr, 0xFFFFFFFFu};
    }
    // Runs are already collapsed, so at most one space is left to remove.
    if (scratch_.count > 0 && scratch_.items[scratch_.count - 1] == ' ') --scratch_.count;
    return {scratch_.items, scratch_.count};
  }
  static bool failed(xmlsource_span_t s) { return s.count == 0xFFFFFFFFu; }

  static bool contains(xmlsource_span_t s, uint32_t c) {
    for (uint32_t i = 0; i < s.count; ++i) {
      if (s.items[i] == c) return true;
    }
    return false;
  }

  bool attribute(const xmlsource_attribute_view_t& a) {
    if (!put(a.name)) return false;
    switch (view_) {
      case internal_view::tree: {
        // A value holding a double quote is written in single quotes, so a"b needs no escape. If
        // it holds both kinds, its single quotes are escaped.
        const uint32_t quote = contains(a.value, '"') ? '\'' : '"';
        return put(" = ") && put(quote) && put_escaped(a.value, {false, false, quote, false}) && put(quote);
      }
      case internal_view::normalize: {
        const xmlsource_span_t value = normalized(a.value);
        return !failed(value) && put("=\"") && put_escaped(value, {false, false, 0, true}) && put('"');
      }
      default:
        return put("='") && put_escaped(a.value, {false, false, '\'', false}) && put('\'');
    }
  }

  // Attributes keep the node's index order in every view; normalize does not sort them either.
  bool attributes(xmlnode_object_t node) {
    const int32_t count = xmlnode_explore_get_attribute_count(node);
    if (count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
      xmlsource_attribute_view_t a;
      if (!xmlnode_explore_view_attribute(node, i, &a) || !put(' ') || !attribute(a)) return false;
    }
    return true;
  }

  bool declaration(xmlnode_object_t node, int32_t depth) {
    if (!normalize() && !indent(depth)) return false;
    if (!put("<?xml") || !attributes(node) || !put("?>")) return false;
    if (normalize()) return true;
    // The zsdl request view leaves a blank line after the declaration.
    return put(internal_lf) && (view_ != internal_view::zsdl_request || put(internal_lf));
  }

  bool comment(xmlnode_object_t node, int32_t depth) {
    // Comments add nothing to the comparison form; true lets the walk go on.
    if (normalize()) return true;
    xmlsource_text_view_t t;
    return xmlnode_explore_view_text(node, &t) && indent(depth) && put("<!-- ") && put(t.text) && put(" -->") &&
           put(internal_lf);
  }

  bool processing_instruction(xmlnode_object_t node, int32_t depth) {
    xmlsource_text_view_t target;
    xmlsource_text_view_t t;
    if (!xmlnode_explore_view_name(node, &target) || !xmlnode_explore_view_text(node, &t)) return false;
    if (normalize()) {
      // Without text the space is left out here, giving "<?t?>", while the other views write "<?t
      // ?>".
      return put("<?") && put(target.text) && (t.text.count == 0 || (put(' ') && put(t.text))) && put("?>");
    }
    return indent(depth) && put("<?") && put(target.text) && put(' ') && put(t.text) && put("?>") && put(internal_lf);
  }

  bool doctype(xmlnode_object_t node, int32_t depth) {
    if (normalize()) return true;
    xmlsource_text_view_t name;
    xmlsource_text_view_t id;
    if (!xmlnode_explore_view_name(node, &name) || !xmlnode_explore_view_text(node, &id)) return false;
    return indent(depth) && put("<!DOCTYPE ") && put(name.text) && (id.text.count == 0 || (put(' ') && put(id.text))) &&
           put('>') && put(internal_lf);
  }

  bool cdata(xmlnode_object_t node, int32_t depth) {
    xmlsource_text_view_t t;
    if (!xmlnode_explore_view_text(node, &t)) return false;
    // In the comparison form a CDATA section becomes plain text with the same escapes as a text
    // node, but its spaces are kept as they are.
    if (normalize()) return put_escaped(t.text, {true, false, 0, false});
    return indent(depth) && put("<![CDATA[") && put(t.text) && put("]]>") && put(internal_lf);
  }

  bool text(xmlnode_object_t node, int32_t depth) {
    xmlsource_text_view_t t;
    if (!xmlnode_explore_view_text(node, &t)) return false;
    switch (view_) {
      case internal_view::tree:
        // Text gets an indented line of its own in this view. In the request and path views it is
        // written inline, right after whatever came before.
        return indent(depth) && put_escaped(t.text, {false, true, 0, false}) && put(internal_lf);
      case internal_view::normalize: {
        const xmlsource_span_t s = normalized(t.text);
        return !failed(s) && put_escaped(s, {true, false, 0, false});
      }
      default:
        return put_escaped(t.text, {false, true, 0, false});
    }
  }

  bool element(xmlnode_object_t node, int32_t depth) {
    xmlsource_text_view_t name;
    const int32_t count = xmlnode_explore_get_child_count(node);
    if (count < 0 || !xmlnode_explore_view_name(node, &name)) return false;
    const bool has_children = count > 0;
    if (!normalize() && !indent(depth)) return false;
    if (!put('<') || !put(name.text) || !attributes(node)) return false;
    switch (view_) {
      case internal_view::tree:
        if (!put(has_children ? ">" : "/>") || !put(internal_lf)) return false;
        break;
      case internal_view::normalize:
        // An empty element is written as a start and an end tag here, so the early return after
        // the children must not apply to this view.
        if (!put('>')) return false;
        break;
      case internal_view::zsdl_request:
        if (has_children) {
          // Line feeds after a start tag with children: two at depth 0, none at depth 2, one at
          // any other depth. Depth 2 stays open so that its text follows on the same line.
          if (!put('>') || (depth != 2 && !put(internal_lf)) || (depth == 0 && !put(internal_lf))) return false;
        } else {
          // An empty element ends its line and adds a blank one, except at depth 2.
          if (!put("/>") || !put(internal_lf) || (depth != 2 && !put(internal_lf))) return false;
        }
        break;
      case internal_view::ucsr_path:
        if (!put(has_children ? ">" : "/>")) return false;
        // A start tag with children ends its line only at depth 0, so q holding x inside p gives
        // "<p>", then a tab and "<q>x</q>", then "</p>", each on a line.
        if ((!has_children || depth == 0) && !put(internal_lf)) return false;
        break;
    }
    if (!write_children(node, depth + 1)) return false;
    // Outside normalize an empty element was already closed by "/>".
    if (!has_children && !normalize()) return true;
    // The end tag.
    const xmlsource_span_t n = name.text;
    switch (view_) {
      case internal_view::tree:
        return indent(depth) && put("</") && put(n) && put('>') && put(internal_lf);
      case internal_view::normalize:
        return put("</") && put(n) && put('>');
      case internal_view::zsdl_request:
        // At depth 2 the end tag follows the content directly, so it gets no indent. For r holding
        // g holding i with text x, the lines are "<r>", blank, tab "<g>", two tabs "<i>x</i>", tab
        // "</g>", blank, "</r>".
        return (depth == 0 || depth == 2 || indent(depth)) && put("</") && put(n) && put('>') && put(internal_lf) &&
               (depth != 1 || put(internal_lf));
      case internal_view::ucsr_path:
        return put("</") && put(n) && put('>') && put(internal_lf);
    }
    return false;
  }

  internal_view view_;
  // The whole result collects here, one element per character.
  xmlbuffer<uint32_t> out_{};
  xmlbuffer<uint32_t> scratch_{};
};

// With children nonzero the node's own tags are not written, and a node without children gives an
// empty target and 1.
int internal_write(internal_view view, ustring_object_t target, xmlnode_object_t node, int32_t children) {
  if (!ustring_object_is(target) || !xmlnode_object_is(node)) return 0;
  internal_writer writer(view);
  const bool ok = children != 0 ? writer.write_children(node, 0) : writer.write_node(node, 0);
  return ok && writer.save(target) ? 1 : 0;
}

}  // namespace

int c14n_xmlnode_to_tree_view(ustring_object_t target, xmlnode_object_t node, int32_t children) {
  return internal_write(internal_view::tree, target, node, children);
}
int c14n_xmlnode_to_normalize_view(ustring_object_t target, xmlnode_object_t node, int32_t children) {
  return internal_write(internal_view::normalize, target, node, children);
}
// The layout depends on absolute depth, so passing the children instead of the node moves every
// element up one level and changes its blank lines.
int c14n_xmlnode_to_zsdl_request_view(ustring_object_t target, xmlnode_object_t node, int32_t children) {
  return internal_write(internal_view::zsdl_request, target, node, children);
}
int c14n_xmlnode_to_ucsr_path_view(ustring_object_t target, xmlnode_object_t node, int32_t children) {
  return internal_write(internal_view::ucsr_path, target, node, children);
}
