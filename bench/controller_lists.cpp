// Full site lists (200 recents, 500 favourites): a load of the file into the
// list, and a save of the list after one change, beside libxml2 reading the
// same file into a document and collecting the entries' texts and sizes, and
// writing the same document through the same atomic replace (a new file,
// flushed to disk, renamed over the old one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "c14n/c14n.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "hash/hash.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"

namespace {

std::string folder;
// The file texts are built once by make_files. Each benchmark that loads a list first writes its
// text out again through put, because a save benchmark leaves a changed file behind.
std::string recents_file;
std::string favorites_file;

// The number differs for every index, so no two entries of a list name the same site: index 0
// gives network0*site-number-1000 and index 10 gives network3*site-number-1010.
std::string address(int i) { return "network" + std::to_string(i % 7) + "*site-number-" + std::to_string(1000 + i); }

void make_files() {
  recents_file = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<recents>\n";
  // The address stands on its own indented line, so the element's text includes the line breaks
  // and tabs around it; libxml2_load keeps them.
  for (int i = 0; i < 200; ++i) recents_file += "\t<za>\n\t\t" + address(i) + "\n\t</za>\n";
  recents_file += "</recents>\n";
  favorites_file = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<favorites>\n";
  for (int i = 0; i < 500; ++i) {
    // pos_left equals the index and user_size runs from 250 to 749, so every entry carries
    // different numbers.
    favorites_file += "\t<za screen_id = \"0\" pos_left = \"" + std::to_string(i) +
                      "\" pos_top = \"40\" user_size = \"" + std::to_string(250 + i) + "\">\n\t\t" + address(i) +
                      "\n\t</za>\n";
  }
  favorites_file += "</favorites>\n";
}

void put(const std::string& name, const std::string& text) {
  // Opening the stream empties an old file of that name, and the temporary closes at the end of
  // the statement, so the text has left the stream's buffer before the caller loads the file.
  std::ofstream(folder + "/" + name, std::ios::binary) << text;
}

// --- ours ---------------------------------------------------------------------------

void BM_RecentsLoad_vuirecents(benchmark::State& state) {
  put(vuirecents_file_name, recents_file);
  const vuirecents_object_t list = vuirecents_object_create();
  vuirecents_init(list);
  for (auto _ : state) {
    // The same list is loaded again each turn, so the count also checks that a load replaces the
    // former entries: appending would give 400 on the second turn.
    if (vuirecents_data_load(list) != 1 || vuirecents_get_count(list) != 200) state.SkipWithError("load");
  }
  vuirecents_object_destroy(list);
}

void BM_FavoritesLoad_vuifavorites(benchmark::State& state) {
  put(vuifavorites_file_name, favorites_file);
  const vuifavorites_object_t list = vuifavorites_object_create();
  vuifavorites_init(list);
  for (auto _ : state) {
    if (vuifavorites_data_load(list) != 1 || vuifavorites_get_count(list) != 500) state.SkipWithError("load");
  }
  vuifavorites_object_destroy(list);
}

// Each call makes a new string, which the caller must destroy.
ustring_object_t make_string(const std::string& ascii) {
  const ustring_object_t s = ustring_object_create();
  ustring_from_string(s, ascii.c_str(), 0);
  return s;
}

void BM_RecentsSave_vuirecents(benchmark::State& state) {
  put(vuirecents_file_name, recents_file);
  const vuirecents_object_t list = vuirecents_object_create();
  vuirecents_init(list);
  vuirecents_data_load(list);
  const ustring_object_t first = make_string(address(0));
  const ustring_object_t second = make_string(address(1));
  bool flip = false;
  for (auto _ : state) {
    // Entry 0 is in front after the load, so the first turn visits entry 1, the next entry 0, and
    // so on. The visited entry is then always the second one, and every save has a new order to
    // write.
    flip = !flip;
    const ustring_object_t visit = flip ? second : first;
    vuirecents_za_visited(list, visit, visit);  // moves the second entry to the front
    if (vuirecents_data_save(list) != 1) state.SkipWithError("save");
  }
  ustring_object_destroy(first);
  ustring_object_destroy(second);
  vuirecents_object_destroy(list);
}

void BM_FavoritesSave_vuifavorites(benchmark::State& state) {
  put(vuifavorites_file_name, favorites_file);
  const vuifavorites_object_t list = vuifavorites_object_create();
  vuifavorites_init(list);
  vuifavorites_data_load(list);
  const ustring_object_t site = make_string(address(3));
  // One string fills the first two fields, so it must outlive the loop and is destroyed once,
  // after it.
  vuifavorites_site_t moved{site, site, 0, 0, 0, 500};
  for (auto _ : state) {
    // Raising x on each turn gives every update a value that differs from the turn before, so the
    // save follows a real change.
    ++moved.x;
    vuifavorites_update_favorite(list, &moved);
    if (vuifavorites_data_save(list) != 1) state.SkipWithError("save");
  }
  ustring_object_destroy(site);
  vuifavorites_object_destroy(list);
}

// --- libxml2 ------------------------------------------------------------------------

// Reads the file and collects each entry's text and user size.
size_t libxml2_load(const std::string& path, std::vector<std::string>* texts, std::vector<long>* sizes) {
  // Clearing keeps the vectors' capacity, so later turns don't pay for growing them, and the
  // returned size counts this file's entries alone.
  texts->clear();
  sizes->clear();
  // NOBLANKS drops the text nodes that hold only the white space between entries; NONET keeps the
  // parser off the network.
  xmlDocPtr doc = xmlReadFile(path.c_str(), "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  // A file that can't be read or parsed gives 0, which the callers' check for 200 or 500 entries
  // reports as an error.
  if (doc == nullptr) return 0;
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // libxml2 returns a fresh copy of the text, so it is released with xmlFree once the
    // std::string has its own.
    xmlChar* text = xmlNodeGetContent(n);
    texts->emplace_back(reinterpret_cast<const char*>(text));
    xmlFree(text);
    // Entries of the recents file have no such attribute, so sizes stays empty for them; a
    // favourites file gives 500 numbers.
    if (xmlChar* size = xmlGetProp(n, BAD_CAST "user_size")) {
      sizes->push_back(std::strtol(reinterpret_cast<const char*>(size), nullptr, 10));
      xmlFree(size);
    }
  }
  xmlFreeDoc(doc);
  return texts->size();
}

void BM_RecentsLoad_libxml2(benchmark::State& state) {
  put(vuirecents_file_name, recents_file);
  std::vector<std::string> texts;
  std::vector<long> sizes;
  for (auto _ : state) {
    if (libxml2_load(folder + "/" + vuirecents_file_name, &texts, &sizes) != 200) state.SkipWithError("load");
  }
}

void BM_FavoritesLoad_libxml2(benchmark::State& state) {
  put(vuifavorites_file_name, favorites_file);
  std::vector<std::string> texts;
  std::vector<long> sizes;
  for (auto _ : state) {
    if (libxml2_load(folder + "/" + vuifavorites_file_name, &texts, &sizes) != 500) state.SkipWithError("load");
  }
}

// Builds the document, writes it indented and replaces the file atomically.
bool libxml2_save(const std::string& name, const char* root, int count, bool places, int x) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr top = xmlNewNode(nullptr, BAD_CAST root);
  // From here the document owns the root and all that is added below it, so the one xmlFreeDoc
  // releases the whole tree.
  xmlDocSetRootElement(doc, top);
  for (int i = 0; i < count; ++i) {
    // Unlike xmlNewChild, this call escapes special characters such as & in the text.
    xmlNodePtr za = xmlNewTextChild(top, nullptr, BAD_CAST "za", BAD_CAST address(i).c_str());
    if (places) {
      xmlNewProp(za, BAD_CAST "screen_id", BAD_CAST "0");
      // Only entry 3 takes x, the same site that the favourites save above moves; the others keep
      // their index. With x = 9 the fourth entry gets 9 and the fifth gets 4.
      xmlNewProp(za, BAD_CAST "pos_left", BAD_CAST std::to_string(i == 3 ? x : i).c_str());
      xmlNewProp(za, BAD_CAST "pos_top", BAD_CAST "40");
      xmlNewProp(za, BAD_CAST "user_size", BAD_CAST std::to_string(250 + i).c_str());
    }
  }
  xmlChar* bytes = nullptr;
  int length = 0;
  // The output is a buffer of its own, so the document can be freed before the write; xmlFree
  // releases the buffer at the end.
  xmlDocDumpFormatMemoryEnc(doc, &bytes, &length, "utf-8", 1);
  xmlFreeDoc(doc);
  const std::string path = folder + "/" + name;
  // The scratch file lies in the same folder as its target, which keeps the rename within one file
  // system, as an atomic replace needs.
  const std::string scratch = folder + "/." + name + ".new";
  // O_EXCL refuses a scratch file that already exists. A successful save leaves none, since the
  // rename takes the name away.
  const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  bool ok = fd >= 0 && write(fd, bytes, static_cast<size_t>(length)) == length;
  // The flush comes before the rename, so the final name never points to data that has not been
  // flushed. ok is tested last so that a short write still goes through fsync and close.
  ok = fd >= 0 && fsync(fd) == 0 && close(fd) == 0 && ok;
  ok = ok && rename(scratch.c_str(), path.c_str()) == 0;
  xmlFree(bytes);
  return ok;
}

void BM_RecentsSave_libxml2(benchmark::State& state) {
  for (auto _ : state) {
    // No file is put in place first: the document is built from nothing each turn, and the rename
    // works with or without an old file.
    if (!libxml2_save(vuirecents_file_name, "recents", 200, false, 0)) state.SkipWithError("save");
  }
}

void BM_FavoritesSave_libxml2(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) {
    if (!libxml2_save(vuifavorites_file_name, "favorites", 500, true, ++x)) state.SkipWithError("save");
  }
}

}  // namespace

BENCHMARK(BM_RecentsLoad_vuirecents);
BENCHMARK(BM_RecentsLoad_libxml2);
BENCHMARK(BM_FavoritesLoad_vuifavorites);
BENCHMARK(BM_FavoritesLoad_libxml2);
BENCHMARK(BM_RecentsSave_vuirecents);
BENCHMARK(BM_RecentsSave_libxml2);
BENCHMARK(BM_FavoritesSave_vuifavorites);
BENCHMARK(BM_FavoritesSave_libxml2);

int main(int argc, char** argv) {
  testkit_units units{
      TESTKIT_SPINE,           TESTKIT_UNIT(blist),      TESTKIT_UNIT(nlist),       TESTKIT_UNIT(mstring),
      TESTKIT_UNIT(mstream),   TESTKIT_UNIT(ustring),    TESTKIT_UNIT(stringconv),  TESTKIT_UNIT(srvrootpaths),
      TESTKIT_UNIT(hash),      TESTKIT_UNIT(callfile),   TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm),
      TESTKIT_UNIT(manizap),   TESTKIT_UNIT(xmlsource),  TESTKIT_UNIT(xmlerr),      TESTKIT_UNIT(xmlref),
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),    TESTKIT_UNIT(xmltree),     TESTKIT_UNIT(xmlpa),
      TESTKIT_UNIT(c14n),      TESTKIT_UNIT(vuirecents), TESTKIT_UNIT(vuifavorites)};
  // mkdtemp writes the chosen name over the six X, so this has to be a writable array.
  char pattern[] = "/tmp/bench-lists-XXXXXX";
  if (!units.ok() || mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  srvrootpaths_paths_t paths{};
  // Only this entry is set and the others stay null. The pointer is into folder, which must not
  // change while the paths are in use.
  paths.path[4] = folder.c_str();
  if (srvrootpaths_setup(&paths) != 1) return 1;
  make_files();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  srvrootpaths_clear();
  std::filesystem::remove_all(folder);
  return 0;
}
