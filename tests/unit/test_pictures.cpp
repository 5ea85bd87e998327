// SPDX-License-Identifier: MIT
// The memory map (SVG) and the listing page (HTML): the page's text is the
// listing's, its links and anchors agree, and the map draws what the image
// holds. Rendering in a browser and the parsers' checks are the Python
// tests' (tests/python/test_pictures.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helpers/srec_make.h"
#include "morvel/morvel.h"
#include "writers/html_listing.h"

namespace morvel {
namespace {

using testing::s4;
using testing::srec;

// Big-endian bytes of words.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out;
  for (uint32_t w : ws)
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
  return out;
}

// A MIPS32 routine with a call, a loop, a jump to a register and a jalx
// into a MIPS16 routine with a branch; far away, a table of data.
std::vector<std::string> program() {
  return {
      s4({{0x80001000, "main"}, {0x80001020, "sub"}, {0x80001028, "a<b&\"c\""}, {0x80001041, "m16"},
          {0xbfc00000, "table"}}),
      srec(3, 0x80001000,
           words({0x27bdffe8, 0x0c000408, 0, 0x1480fffe, 0, 0x03e00008, 0, 0x74000410})),
      srec(3, 0x80001020, words({0x03e00008, 0, 0, 0, 0, 0, 0, 0})),
      srec(3, 0x80001040, words({0x61016500, 0xe8206500, 0x17fb6500, 0})),
      srec(3, 0xbfc00000, words({1, 2, 3, 4})),
      srec(7, 0x80001000),
  };
}

LoadResult load(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  LoadResult r = load_srecords_from_text(text, "t.srec");
  EXPECT_EQ(r.status, LoadStatus::ok);
  EXPECT_TRUE(r.errors.empty());
  return r;
}

std::string listing(const LoadResult& r, bool little) {
  std::string out;
  ListingOptions o;
  o.little_endian = little;
  auto w = make_listing_writer(OutputSink::memory(out), static_cast<const SymbolTable&>(r.symbols), o);
  EXPECT_TRUE(write_image(r.image, *w));
  return out;
}

std::string page(const LoadResult& r, bool little) {
  std::string out;
  HtmlListingOptions o;
  o.little_endian = little;
  EXPECT_TRUE(write_html_listing(r.image, r.symbols, OutputSink::memory(out), o));
  return out;
}

// The text of an element's markup: the tags left out, the entities read.
std::string text_of(const std::string& markup) {
  std::string out;
  for (std::size_t i = 0; i < markup.size();) {
    if (markup[i] == '<') {
      i = markup.find('>', i) + 1;
      continue;
    }
    if (markup[i] == '&') {
      const std::size_t end = markup.find(';', i);
      const std::string e = markup.substr(i, end - i + 1);
      out += e == "&amp;" ? "&" : e == "&lt;" ? "<" : e == "&gt;" ? ">" : "\"";
      i = end + 1;
      continue;
    }
    out += markup[i++];
  }
  return out;
}

std::string pre_of(const std::string& html) {
  const std::size_t from = html.find("<pre id=\"listing\">");
  const std::size_t to = html.rfind("</pre>");
  EXPECT_NE(from, std::string::npos);
  return html.substr(from + 18, to - from - 18);
}

std::vector<std::string> all(const std::string& s, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

std::string map_of(const LoadResult& r, const SymbolTable* symbols, MemoryMapOptions o = {}) {
  std::string out;
  EXPECT_TRUE(write_memory_map(r.image, symbols, OutputSink::memory(out), o));
  return out;
}

// Images whose words fall in every way the listing handles: the page's
// text must be the listing's, byte for byte.
TEST(HtmlListing, TextIsTheListingsForEveryShapeOfImage) {
  const std::vector<uint8_t> seven = {0x27, 0xbd, 0xff, 0xe8, 0x0c, 0x00, 0x04};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool little;
  };
  std::vector<std::string> no_symbols = program();
  no_symbols.erase(no_symbols.begin());
  const Case cases[] = {
      {"calls, loops, MIPS16", program(), false},
      {"little-endian", program(), true},
      {"no symbols", no_symbols, false},
      {"words across a gap", {srec(3, 0x1000, seven), srec(3, 0x2001, seven), srec(3, 0x3000, {1})}, false},
      {"overlapping records",
       {s4({{0x1001, "tiny"}}), srec(3, 0x1000, words({0x61016500, 0xe820})), srec(3, 0x1002, words({0x6500}))},
       false},
      {"past the end of the space", {srec(3, 0xfffffffa, words({0x1000fffe, 0x0c000001, 0}))}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult r = load(c.lines);
    EXPECT_EQ(text_of(pre_of(page(r, c.little))), listing(r, c.little));
  }
}

TEST(HtmlListing, EveryLinkHasItsAnchorAndItsLineTheTargetsAddress) {
  const LoadResult r = load(program());
  const std::string html = page(r, false);
  const std::vector<std::string> ids = all(html, "id=\"(L[0-9a-f]{8})\"");
  const std::set<std::string> anchors(ids.begin(), ids.end());
  EXPECT_EQ(anchors.size(), ids.size()) << "an anchor twice";
  const std::vector<std::string> hrefs = all(html, "href=\"#([^\"]*)\"");
  // Each symbol of the side list, the call, the loop, the jalx and the two
  // MIPS16 branches (the jumps through ra get none).
  EXPECT_EQ(hrefs.size(), 5u + 5u);
  for (const std::string& h : hrefs) EXPECT_TRUE(anchors.count(h)) << h;
  for (const char* target : {"L80001020", "L80001008", "L80001040", "L80001044"})
    EXPECT_TRUE(anchors.count(target)) << target;

  // The line after each anchor is that address's: its label and offset, or
  // the address itself.
  std::map<std::string, uint32_t> value;
  for (SymbolTable::Symbol s : r.symbols) value[std::string(s.name)] = s.value;
  const std::string pre = pre_of(html);
  const std::regex anchor("<a id=\"L([0-9a-f]{8})\"></a>");
  int checked = 0;
  for (auto it = std::sregex_iterator(pre.begin(), pre.end(), anchor); it != std::sregex_iterator(); ++it) {
    const uint32_t address = static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16));
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::string line = text_of(pre.substr(from, pre.find('\n', from) - from));
    std::smatch m;
    const std::string label = line.substr(0, 19);
    if (std::regex_match(label, m, std::regex(" *(\\S+?)(\\+0x([0-9a-f]+))? *"))) {
      const std::string name = m[1];
      ASSERT_TRUE(value.count(name)) << line;
      const uint32_t off = m[3].matched ? static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)) : 0;
      EXPECT_EQ((value[name] + off) & ~uint32_t{1}, address) << line;
    } else {
      EXPECT_EQ(line.substr(0, 8), std::string((*it)[1])) << line;
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(anchors.size()));
  // The MIPS16 routine is shaded, and names are escaped.
  EXPECT_NE(html.find("<span class=\"m16\"><a id=\"L80001040\">"), std::string::npos);
  EXPECT_NE(html.find("a&lt;b&amp;&quot;c&quot;"), std::string::npos);
  EXPECT_EQ(html.find("a<b"), std::string::npos);
}

TEST(HtmlListing, ManyLinesComeInBlocksAndThePageStaysWithinThreeTimesTheText) {
  // 40,000 words in groups of 16, each a loop back to its start.
  std::vector<std::string> lines{s4({{0x80000000, "start"}})};
  for (uint32_t a = 0x80000000; a < 0x80000000 + 40000 * 4; a += 64) {
    std::vector<uint8_t> b;
    for (int i = 0; i < 15; ++i) {
      const auto w = words({0x24840001});
      b.insert(b.end(), w.begin(), w.end());
    }
    const auto branch = words({0x1000fff0});  // b to the group's first word
    b.insert(b.end(), branch.begin(), branch.end());
    lines.push_back(srec(3, a, std::vector<uint8_t>(b.begin(), b.begin() + 32)));
    lines.push_back(srec(3, a + 32, std::vector<uint8_t>(b.begin() + 32, b.end())));
  }
  const LoadResult r = load(lines);
  const std::string html = page(r, false);
  const std::string text = listing(r, false);
  EXPECT_EQ(text_of(pre_of(html)), text);
  EXPECT_LE(html.size(), 3 * text.size());
  EXPECT_EQ(all(html, "(<span class=\"b\")").size(), (40000 + 2047) / 2048);
}

// The page of another listing's text: label lines of their own, markup's
// characters in the text, the anchor on the first line at an address.
TEST(HtmlListing, AnotherListingsTextBecomesThePageWithItsLinks) {
  const std::string text =
      "80001000 <main>:\n"
      "80001000 0c000408 jal     sub                    # 0x80001020\n"
      "80001004 00000000 nop\n"
      "\t.set mips16\n"
      "80001008 6101     btnez   main+0xc               # 0x8000100c\n"
      "8000100a 6500     nop\n"
      "8000100c e820     jr      ra\n"
      "80001020 <sub>:\n"
      "80001020 1000ffff b       sub                    # 0x80001020\n"
      "80001024 03e00008 jr      ra\n";
  const std::vector<LineInfo> lines = {
      {0x80001000, 0, false, false},          {0x80001000, 0x0c000408, false, true},
      {0x80001004, 0, false, true},           {0x80001008, 0, false, false},
      {0x80001008, 0x61010000, true, true},   {0x8000100a, 0x65000000, true, true},
      {0x8000100c, 0xe8200000, true, true},   {0x80001020, 0, false, false},
      {0x80001020, 0x1000ffff, false, true},  {0x80001024, 0x03e00008, false, true}};
  const std::vector<PictureSymbol> labels = {{0x80001020, "sub"}, {0x80001000, "main"}};
  Output out;
  ASSERT_TRUE(write_listing_page(out, text, lines, labels, "other"));
  const std::string html = out.str();
  EXPECT_EQ(text_of(pre_of(html)), text);
  EXPECT_NE(html.find("<a id=\"L80001000\"></a>80001000 &lt;main&gt;:"), std::string::npos);
  EXPECT_NE(html.find("<a id=\"L80001020\"></a>80001020 &lt;sub&gt;:"), std::string::npos);
  EXPECT_NE(html.find("<a id=\"L8000100c\"></a>8000100c"), std::string::npos);
  EXPECT_NE(html.find("jal     <a href=\"#L80001020\">sub</a>"), std::string::npos);
  EXPECT_NE(html.find("btnez   <a href=\"#L8000100c\">main+0xc</a>"), std::string::npos);
  EXPECT_NE(html.find("b       <a href=\"#L80001020\">sub</a>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"m16\">8000100"), std::string::npos);
  // The side list in value order.
  EXPECT_LT(html.find(">main</a>"), html.find(">sub</a>"));
}

// Both pictures only read the image and the table: threads may draw them at
// once (the ThreadSanitizer tree runs this too).
TEST(Pictures, ThreadsDrawOneImageAtOnce) {
  const LoadResult r = load(program());
  const std::string map = map_of(r, &r.symbols), html = page(r, false);
  std::vector<std::string> maps(4), pages(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      write_memory_map(r.image, &r.symbols, OutputSink::memory(maps[k]));
      write_html_listing(r.image, r.symbols, OutputSink::memory(pages[k]));
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(maps[k], map);
    EXPECT_EQ(pages[k], html);
  }
}

TEST(Pictures, FailedSinksAreReported) {
  const LoadResult r = load(program());
  EXPECT_FALSE(write_memory_map(r.image, &r.symbols, OutputSink{}));
  EXPECT_FALSE(write_html_listing(r.image, r.symbols, OutputSink{}));
  auto refuse = [](void*, const char*, std::size_t) { return false; };
  EXPECT_FALSE(write_memory_map(r.image, &r.symbols, OutputSink::callback(refuse, nullptr)));
  EXPECT_FALSE(write_html_listing(r.image, r.symbols, OutputSink::callback(refuse, nullptr)));
}

TEST(MemoryMap, DrawsEachRangeFoldsLongGapsAndMarksSymbolsAndEntries) {
  const LoadResult r = load(program());
  MemoryMapOptions o;
  for (const EntryPoint& e : r.entry_points) o.entry_points.push_back(e.address);
  o.data.push_back(AddressRange{0xbfc00000, 16});
  const std::string svg = map_of(r, &r.symbols, o);
  // Two ranges (0x80001000-0x8000104f, 0xbfc00000-0xbfc0000f), three
  // folded stretches around them.
  EXPECT_EQ(all(svg, "(class=\"segment\")").size(), 2u);
  EXPECT_EQ(all(svg, "(class=\"fold\")").size(), 3u);
  // A tick for each symbol, and the legend's.
  EXPECT_EQ(all(svg, "(class=\"t\" d=\"M138 [0-9.]+h12\")").size(), r.symbols.size() + 1);
  EXPECT_EQ(all(svg, "(class=\"entry\")").size(), 1u);
  for (const char* text : {">0x80001000<", ">0x8000104f<", ">80 B<", ">0xbfc00000<", ">0xbfc0000f<", ">16 B<",
                           ">2 GiB empty<", "entry point 0x80001000", "a&lt;b&amp;&quot;c&quot; 0x80001028",
                           "m16 0x80001041 MIPS16", "fill=\"url(#mips16)\"", "fill=\"url(#data)\"",
                           "fill=\"#0072B2\""})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
}

TEST(MemoryMap, WithoutSymbolsEveryByteIsUnlabelledAndShortGapsKeepTheScale) {
  const LoadResult r = load({srec(3, 0, words({1, 2, 3, 4})), srec(3, 0x12, words({5, 6, 7, 8})),
                             srec(3, 0xfffffff8, words({9, 10, 11}))});
  const std::string svg = map_of(r, nullptr);
  // 0-0xf, 0x12-0x21, and the record that runs past the end split into
  // 0xfffffff8-0xffffffff and 0-3, which joins the first.
  EXPECT_EQ(all(svg, "(class=\"segment\")").size(), 3u);
  // Only the stretch from 0x22 to 0xfffffff7 is long enough to fold.
  EXPECT_EQ(all(svg, "(class=\"fold\")").size(), 1u);
  EXPECT_EQ(svg.find("class=\"t\" d=\"M138 9"), std::string::npos);
  EXPECT_NE(svg.find(">0xffffffff<"), std::string::npos);
  const LoadResult empty = load({});
  EXPECT_EQ(all(map_of(empty, nullptr), "(class=\"fold\")").size(), 1u);
}

TEST(MemoryMap, ManyRangesKeepThePictureAFewThousandPixelsTall) {
  std::vector<std::string> lines;
  for (uint32_t k = 0; k < 500; ++k) lines.push_back(srec(3, 0x1000 + 16 * k, words({k})));
  const std::string svg = map_of(load(lines), nullptr);
  EXPECT_EQ(all(svg, "(class=\"segment\")").size(), 500u);
  const std::vector<std::string> height = all(svg, "<svg [^>]* height=\"([0-9.]+)\"");
  ASSERT_EQ(height.size(), 1u);
  EXPECT_LT(std::stod(height[0]), 8000.0);
  // Too thin for labels, each range tells its addresses in its tooltip.
  EXPECT_EQ(svg.find(">0x00002f30<"), std::string::npos);
  EXPECT_NE(svg.find("<title>0x00002f30 to 0x00002f33, 4 B</title>"), std::string::npos);
}

}  // namespace
}  // namespace morvel
