// SPDX-License-Identifier: MIT
// The memory map of a file as SVG and its listing as an HTML page, each
// into a string; prints what they hold: the map's ranges and folded gaps,
// the page's anchors and links, and the first links.
#include <morvel/morvel.h>

#include <cstdio>
#include <string>

// How often `what` occurs in `text`.
static int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) return 1;

  morvel::MemoryMapOptions map;
  for (const morvel::EntryPoint& e : loaded.entry_points) map.entry_points.push_back(e.address);
  map.title = argv[1];
  std::string svg;
  if (!morvel::write_memory_map(loaded.image, &loaded.symbols, morvel::OutputSink::memory(svg), map)) return 1;
  std::printf("map: %d ranges, %d folded gaps, %d entry points\n", count(svg, "<rect class=\"segment\""),
              count(svg, "<g class=\"fold\">"), count(svg, "class=\"entry\""));

  std::string html;
  if (!morvel::write_html_listing(loaded.image, loaded.symbols, morvel::OutputSink::memory(html))) return 1;
  std::printf("page: %d anchors, %d links\n", count(html, "<a id=\""), count(html, "<a href=\""));
  // The links of the listing itself, after the side list of symbols.
  const std::size_t pre = html.find("<pre");
  for (std::size_t at = html.find("<a href=\"", pre), k = 0; at != std::string::npos && k < 3;
       at = html.find("<a href=\"", at + 1), ++k) {
    std::printf("  %s\n", html.substr(at, html.find("</a>", at) + 4 - at).c_str());
  }
  return 0;
}
