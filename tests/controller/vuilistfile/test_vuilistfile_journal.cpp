// The lists' one rule on its own: the merge of the file's entries and the
// user's record against a model written apart in a few lines, over
// generated cases and small caps; then the record as a list keeps it
// (superseded changes dropped, undo, a read at last, a write, the heap and
// the bound refusing) against the same model.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "vuilistfile/vuilistfile.h"
#include "vuilistfile/vuilistfile_journal.h"
#include "vuilists_fixture.h"

namespace {

// An entry of the model: its site number and a place (its user size).
struct m_entry {
  int site;
  int place;
  bool operator==(const m_entry&) const = default;
};
void PrintTo(const m_entry& e, std::ostream* os) { *os << "s" << e.site << "@" << e.place; }
struct m_change {
  int32_t kind;
  m_entry entry;
};

// The model: only each site's last change since the last clear counts; the
// file's entries stand unless it drops them, and a place changes only an
// entry of the file. Recents: the visited first, newest first (a listed one
// as listed), then the file's others where they stand, cut to the cap.
// Favourites: the file's entries with their sites' new places, then the new
// sites in the order put while there is room (the others refused), sorted
// by name.
std::vector<m_entry> model(const vuilistfile_rule_t& rule, const std::vector<m_entry>& file,
                           const std::vector<m_change>& changes, std::vector<int>* refused) {
  size_t first = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].kind == vuilistfile_change_clear) first = i + 1;
  }
  const std::vector<m_entry> base = first == 0 ? file : std::vector<m_entry>{};
  std::map<int, size_t> last;
  for (size_t i = first; i < changes.size(); ++i) last[changes[i].entry.site] = i;
  auto in_base = [&](int site) {
    return std::find_if(base.begin(), base.end(), [&](const m_entry& e) { return e.site == site; });
  };
  std::vector<m_entry> out;
  if (rule.to_front) {
    std::vector<size_t> visits;
    for (const auto& [site, i] : last) {
      if (changes[i].kind == vuilistfile_change_put) visits.push_back(i);
    }
    std::sort(visits.rbegin(), visits.rend());
    for (size_t i : visits) {
      const auto listed = in_base(changes[i].entry.site);
      out.push_back(listed != base.end() ? *listed : changes[i].entry);
    }
    for (const m_entry& e : base) {
      if (!last.contains(e.site))
        out.push_back(e);
      else if (changes[last[e.site]].kind == vuilistfile_change_place)
        out.push_back(changes[last[e.site]].entry);
    }
    if (out.size() > rule.cap) out.resize(rule.cap);
    return out;
  }
  for (const m_entry& e : base) {
    if (!last.contains(e.site))
      out.push_back(e);
    else if (changes[last[e.site]].kind != vuilistfile_change_remove)
      out.push_back(changes[last[e.site]].entry);
  }
  for (size_t i = first; i < changes.size(); ++i) {
    if (changes[i].kind != vuilistfile_change_put || last[changes[i].entry.site] != i ||
        in_base(changes[i].entry.site) != base.end()) {
      continue;
    }
    if (out.size() < rule.cap) {
      out.push_back(changes[i].entry);
    } else if (refused != nullptr) {
      refused->push_back(static_cast<int>(i));
    }
  }
  std::sort(out.begin(), out.end(), [](const m_entry& a, const m_entry& b) {
    return "demo*s" + std::to_string(a.site) < "demo*s" + std::to_string(b.site);
  });
  return out;
}

class Journal : public vuilists_test {
 protected:
  Journal() : vuilists_test({VUILISTS_UNITS}) {}
  void TearDown() override {
    vuilistfile_data_free(&data_);
    for (vuilistfile_entry_t& e : made_) vuilistfile_entry_destroy(&e);
    vuilists_test::TearDown();
  }
  // A new entry of the model's; the caller owns its strings.
  static vuilistfile_entry_t entry_of(const m_entry& m) {
    const std::string name = "demo*s" + std::to_string(m.site);
    vuilistfile_entry_t e{ustring_object_create(), ustring_object_create(), 0, m.place, 0, -1, m.place};
    ustring_from_string(e.reference, name.c_str(), 0);
    ustring_from_string(e.display, name.c_str(), 0);
    e.key = vuilistfile_key(e.reference);
    return e;
  }
  static m_entry model_of(const vuilistfile_entry_t& e) {
    return {std::stoi(utf8(e.reference).substr(6)), e.user_size};
  }
  static std::vector<m_entry> listed(const vuilistfile_data_t& d) {
    std::vector<m_entry> out;
    for (uint32_t i = 0; i < d.count; ++i) out.push_back(model_of(*d.items[i]));
    return out;
  }

  vuilistfile_data_t data_{};
  std::vector<vuilistfile_entry_t> made_;
};

// Generated files and records over six sites and caps of 1 to 4, each
// merged and compared with the model, what it refused included.
TEST_F(Journal, TheMergeIsTheModelsOverGeneratedCases) {
  for (int32_t to_front : {0, 1}) {
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (to_front ? ", recents" : ", favourites"));
      std::mt19937 rng(seed);
      const vuilistfile_rule_t rule{static_cast<uint32_t>(1 + rng() % 4), to_front, 0};
      std::vector<m_entry> file;
      for (int site = 0; site < 6 && file.size() < rule.cap; ++site) {
        if (rng() % 2) file.push_back({site, 1});
      }
      std::shuffle(file.begin(), file.end(), rng);
      std::vector<m_change> changes(rng() % 9);
      for (m_change& c : changes) {
        const uint32_t roll = rng() % 12;
        c.kind = roll < 6    ? vuilistfile_change_put
                 : roll < 8  ? vuilistfile_change_place
                 : roll < 11 ? vuilistfile_change_remove
                             : vuilistfile_change_clear;
        c.entry =
            c.kind == vuilistfile_change_clear ? m_entry{-1, 0} : m_entry{static_cast<int>(rng() % 6), 2 + c.kind};
      }
      for (auto& e : made_) vuilistfile_entry_destroy(&e);
      made_.clear();
      for (const m_entry& m : file) made_.push_back(entry_of(m));
      std::vector<vuilistfile_change_t> record;
      for (const m_change& c : changes) {
        record.push_back({c.kind, c.kind == vuilistfile_change_clear ? vuilistfile_entry_t{} : entry_of(c.entry)});
      }
      std::vector<const vuilistfile_entry_t*> out(rule.cap);
      std::vector<uint8_t> refused(record.size() + 1, 7);
      const uint32_t count = vuilistfile_merge(rule, made_.data(), static_cast<uint32_t>(made_.size()), record.data(),
                                               static_cast<uint32_t>(record.size()), out.data(), refused.data());
      std::vector<m_entry> got;
      for (uint32_t i = 0; i < count; ++i) got.push_back(model_of(*out[i]));
      std::vector<int> expected_refused, got_refused;
      EXPECT_EQ(got, model(rule, file, changes, &expected_refused));
      for (size_t i = 0; i < record.size(); ++i) {
        if (refused[i] == 1) got_refused.push_back(static_cast<int>(i));
        EXPECT_LE(refused[i], 1) << i;
      }
      EXPECT_EQ(got_refused, expected_refused);
      for (auto& c : record) vuilistfile_entry_destroy(&c.entry);
    }
  }
}

// The record as a list keeps it, driven by what a user can do (a put of a
// site the list holds or has room for, a new place of a listed site, which
// stands for the user's put of it where that is its last change, a removal
// of a listed favourite, a clear),
// loads that read the file or fail, a save's read of a file that was
// unread, writes and another process's, with undo after a change and the
// heap refusing at random: after
// each step the list is the model's of the file as last read and the
// changes made and not undone. A change is refused only at the record's
// bound, which only removals while the file is unread can reach, or by the
// heap; an undo right after a change is never refused.
TEST_F(Journal, TheListKeepsTheModelsRecordThroughUndoReadsAndWrites) {
  uint32_t undone = 0, bounded = 0, refusals = 0;
  for (int32_t to_front : {0, 1}) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (to_front ? ", recents" : ", favourites"));
      std::mt19937 rng(seed);
      const vuilistfile_rule_t rule{static_cast<uint32_t>(1 + rng() % 3), to_front, 0};
      vuilistfile_data_free(&data_);
      ASSERT_EQ(vuilistfile_data_ready(&data_, rule), 1);
      std::vector<m_entry> disk, base;  // the file now, and as last read
      std::vector<m_change> changes;
      bool just_changed = false;
      for (int step = 0; step < 120; ++step) {
        const uint32_t roll = rng() % 20;
        const std::vector<m_entry> now = model(rule, base, changes, nullptr);
        if (roll < 12) {
          m_change c{vuilistfile_change_put, {static_cast<int>(rng() % 8), static_cast<int>(rng() % 5)}};
          const bool listed =
              std::any_of(now.begin(), now.end(), [&](const m_entry& e) { return e.site == c.entry.site; });
          // The recents have no removal.
          if (roll >= 8) c.kind = listed && !to_front ? vuilistfile_change_remove : vuilistfile_change_clear;
          if (roll >= 6 && roll < 8 && listed) c.kind = vuilistfile_change_place;
          if (c.kind == vuilistfile_change_clear) c.entry = {-1, 0};
          if (c.kind == vuilistfile_change_put && !to_front && !listed && now.size() == rule.cap) continue;
          vuilistfile_entry_t e = c.kind == vuilistfile_change_clear ? vuilistfile_entry_t{} : entry_of(c.entry);
          const bool heap = rng() % 8 == 0;
          if (heap) callmem_test_fail_nth(1);
          const int made = vuilistfile_data_change(&data_, c.kind, &e, 0);
          callmem_test_fail_nth(0);
          if (made) {
            if (c.kind == vuilistfile_change_place) {
              for (auto i = changes.rbegin(); i != changes.rend() && i->kind != vuilistfile_change_clear; ++i) {
                if (i->entry.site != c.entry.site) continue;
                if (i->kind == vuilistfile_change_put) c.kind = vuilistfile_change_put;
                break;
              }
            }
            changes.push_back(c);
          } else {
            vuilistfile_entry_destroy(&e);
            EXPECT_TRUE(heap || !data_.base_known) << "refused with the file read";
            ++(heap ? refusals : bounded);
          }
          just_changed = made == 1;
        } else if (roll < 15) {
          EXPECT_EQ(vuilistfile_data_undo(&data_, nullptr), just_changed ? 1 : 0);
          if (just_changed) changes.pop_back(), ++undone;
          just_changed = false;
        } else if (roll < 16) {
          // A load: the file read (or not), the record dropped.
          vuilistfile_data_reset(&data_);
          base.clear();
          changes.clear();
          if (rng() % 2) {
            for (size_t i = 0; i < disk.size(); ++i) data_.next[i] = entry_of(disk[i]);
            EXPECT_EQ(vuilistfile_data_take_read(&data_, static_cast<uint32_t>(disk.size())), 0u);
            base = disk;
          }
          just_changed = false;
        } else if (roll < 17 && !data_.base_known) {
          // A save's read at last: the file's entries, as a read takes them.
          for (size_t i = 0; i < disk.size(); ++i) data_.next[i] = entry_of(disk[i]);
          std::vector<int> refused;
          model(rule, disk, changes, &refused);
          EXPECT_EQ(vuilistfile_data_take_read(&data_, static_cast<uint32_t>(disk.size())), refused.size());
          // A read leaves the last change to undo unless it refused it.
          if (!refused.empty() && refused.back() + 1 == static_cast<int>(changes.size())) just_changed = false;
          for (auto i = refused.rbegin(); i != refused.rend(); ++i) changes.erase(changes.begin() + *i);
          base = disk;
        } else if (roll < 19) {
          disk = now;  // written
          vuilistfile_data_written(&data_);
          base = disk;
          changes.clear();
          just_changed = false;
        } else {
          disk.clear();  // another process writes its own list
          for (int site = 0; site < 8 && disk.size() < rule.cap; ++site) {
            if (rng() % 3 == 0) disk.push_back({site, 9});
          }
        }
        ASSERT_EQ(listed(data_), model(rule, base, changes, nullptr)) << "step " << step;
        EXPECT_LE(data_.change_count, vuilistfile_journal_bound(rule.cap));
      }
    }
  }
  EXPECT_GT(undone, 100u);
  EXPECT_GT(refusals, 10u);
}

}  // namespace
