// SPDX-License-Identifier: MIT
// The memory map of an image as one SVG file (morvel/pictures.h).
//
// The column runs from address 0 at the top to the end of the 32-bit space
// at the bottom, as a list of stretches: the ranges of the image and the
// empty stretches between them. Every range is drawn at one scale (at
// least tall enough for its labels); an empty stretch keeps that scale
// while it is short, and is folded to a fixed height with a break mark and
// its size when it would be taller than that. An address is placed by its
// stretch, in proportion within it, so that ticks and markers in a folded
// stretch still fall in it.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/pictures.h"
#include "text/output.h"
#include "writers/picture_text.h"
#include "writers/sink_stream.h"

namespace morvel {

namespace {

constexpr uint64_t space_end = uint64_t{1} << 32;

// The geometry of the picture, in pixels.
constexpr double column_x = 150, column_w = 100;
constexpr double top = 86;               // below the title and the legend
constexpr double code_budget = 560;      // the height all ranges share at scale
constexpr double range_min = 34;         // the least height of a range, room for its three labels
constexpr double many_ranges = 4000;     // the height below which many ranges share the least height
constexpr double gap_min = 6;            // the least height of an empty stretch
constexpr double gap_fold_above = 48;    // taller than this at scale: folded
constexpr double fold_h = 44;            // the height of a folded stretch
constexpr double width = 640;

enum class Kind { unlabelled, mips32, mips16, data };

struct Stretch {
  uint64_t start = 0;
  uint64_t length = 0;
  bool range = false;   // a range of the image, else empty
  bool folded = false;
  double y = 0;
  double h = 0;
};

// "0x%08x"
std::string hex_address(uint64_t a) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08llx", static_cast<unsigned long long>(a));
  return b;
}

class Svg {
 public:
  explicit Svg(Output& out) : out_(out) {}
  Svg& operator<<(std::string_view s) {
    out_.write(s);
    return *this;
  }
  Svg& operator<<(double v) {
    char b[32];
    const int n = std::snprintf(b, sizeof b, "%.2f", v);
    std::string_view s(b, static_cast<std::size_t>(n));
    // Trailing zeros of the fraction say nothing.
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
    out_.write(s);
    return *this;
  }
  Svg& operator<<(char c) {
    out_.put(c);
    return *this;
  }
  Svg& operator<<(const char* s) { return *this << std::string_view(s); }
  Svg& operator<<(const std::string& s) { return *this << std::string_view(s); }
  Svg& text(std::string_view s) {
    escape(out_, s);
    return *this;
  }

 private:
  Output& out_;
};

// The ranges of the image within the 32-bit space, a range that runs past
// its end split at it, sorted and merged.
std::vector<AddressRange> ranges_of(const Image& image) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // [start, end)
  for (const AddressRange& r : image.address_ranges()) {
    const uint64_t end = uint64_t{r.start} + r.length;
    if (end <= space_end) {
      spans.emplace_back(r.start, end);
    } else {
      spans.emplace_back(r.start, space_end);
      spans.emplace_back(0, std::min(end - space_end, space_end));
    }
  }
  std::sort(spans.begin(), spans.end());
  std::vector<AddressRange> out;
  uint64_t s = 0, e = 0;
  bool open = false;
  for (auto [a, b] : spans) {
    if (open && a <= e) {
      e = std::max(e, b);
      continue;
    }
    if (open) out.push_back(AddressRange{static_cast<uint32_t>(s), e - s});
    s = a, e = b, open = true;
  }
  if (open) out.push_back(AddressRange{static_cast<uint32_t>(s), e - s});
  return out;
}

// The column's stretches, laid out from `top` down.
std::vector<Stretch> lay_out(const std::vector<AddressRange>& ranges) {
  uint64_t code = 0;
  for (const AddressRange& r : ranges) code += r.length;
  const double scale = code > 0 ? code_budget / static_cast<double>(code) : 0;
  // Many ranges get less than room for their labels (the labels that do
  // not fit are left out), so that the picture stays a few thousand pixels.
  const double least = std::max(4.0, std::min(range_min, many_ranges / static_cast<double>(std::max<std::size_t>(ranges.size(), 1))));
  std::vector<Stretch> out;
  auto empty = [&](uint64_t start, uint64_t length) {
    if (length == 0) return;
    Stretch s{start, length, false, false, 0, 0};
    const double h = static_cast<double>(length) * scale;
    if (code == 0 || h > gap_fold_above) {
      s.folded = true;
      s.h = fold_h;
    } else {
      s.h = std::max(h, gap_min);
    }
    out.push_back(s);
  };
  uint64_t at = 0;
  for (const AddressRange& r : ranges) {
    empty(at, r.start - at);
    Stretch s{r.start, r.length, true, false, 0, 0};
    s.h = std::max(static_cast<double>(r.length) * scale, least);
    out.push_back(s);
    at = uint64_t{r.start} + r.length;
  }
  empty(at, space_end - at);
  double y = top;
  for (Stretch& s : out) {
    s.y = y;
    y += s.h;
  }
  return out;
}

// Where `address` lies in the column.
double y_of(const std::vector<Stretch>& column, uint64_t address) {
  auto it = std::upper_bound(column.begin(), column.end(), address,
                             [](uint64_t a, const Stretch& s) { return a < s.start; });
  if (it == column.begin()) return top;
  --it;
  const double f = static_cast<double>(address - it->start) / static_cast<double>(it->length);
  return it->y + std::min(f, 1.0) * it->h;
}

const char* fill_of(Kind k) {
  switch (k) {
    case Kind::mips32: return "#0072B2";
    case Kind::mips16: return "url(#mips16)";
    case Kind::data: return "url(#data)";
    case Kind::unlabelled: break;
  }
  return "#BBBBBB";
}

constexpr std::string_view defs =
    "<defs>\n"
    "<pattern id=\"mips16\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
    "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#E69F00\"/>"
    "<path d=\"M1.5 0V6\" stroke=\"#000\" stroke-opacity=\".5\" stroke-width=\"1.6\"/></pattern>\n"
    "<pattern id=\"data\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
    "<rect width=\"6\" height=\"6\" fill=\"#009E73\"/><circle cx=\"3\" cy=\"3\" r=\"1.4\" fill=\"#fff\"/></pattern>\n"
    "</defs>\n"
    "<style>text{font-family:sans-serif;font-size:11px;fill:#111}.a{font-family:monospace}"
    ".h{paint-order:stroke;stroke:#fff;stroke-width:3px}.t{stroke:#111;stroke-width:1}.t:hover{stroke:#D55E00;stroke-width:3}</style>\n";

// The kind that labels each stretch of addresses from the symbols: a list
// of (first address, kind) in address order, each kind unlike the one before.
std::vector<std::pair<uint64_t, Kind>> kinds_of(const std::vector<PictureSymbol>& by_value) {
  std::vector<std::pair<uint64_t, Kind>> out;
  out.emplace_back(0, Kind::unlabelled);
  for (const PictureSymbol& s : by_value) {
    const Kind k = s.mips16() ? Kind::mips16 : Kind::mips32;
    // Of equal addresses the greater value (the MIPS16 mark) labels.
    if (!out.empty() && out.back().first == s.address()) out.pop_back();
    if (!out.empty() && out.back().second == k) continue;
    out.emplace_back(s.address(), k);
  }
  return out;
}

void write_map(Output& out, const Image& image, const SymbolTable* symbols, const MemoryMapOptions& options) {
  Svg svg(out);
  const std::vector<AddressRange> ranges = ranges_of(image);
  const std::vector<Stretch> column = lay_out(ranges);
  const double height = column.back().y + column.back().h + 24;

  const std::vector<PictureSymbol> by_value = symbols_by_value(symbols);

  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n";
  svg << "<title>" ;
  svg.text(options.title.empty() ? std::string_view("memory map") : std::string_view(options.title));
  svg << "</title>\n" << defs << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  if (!options.title.empty()) {
    svg << "<text x=\"8\" y=\"20\" style=\"font-size:15px;font-weight:bold\">";
    svg.text(options.title);
    svg << "</text>\n";
  }
  // The legend.
  {
    struct Entry {
      Kind kind;
      std::string_view name;
    };
    const Entry legend[] = {{Kind::mips32, "MIPS32 code"}, {Kind::mips16, "MIPS16 code"},
                            {Kind::data, "data"}, {Kind::unlabelled, "no symbol"}};
    double x = 8;
    svg << "<g class=\"legend\">\n";
    for (const Entry& e : legend) {
      svg << "<rect x=\"" << x << "\" y=\"34\" width=\"18\" height=\"14\" stroke=\"#111\" fill=\"" << fill_of(e.kind)
          << "\"/><text x=\"" << x + 24 << "\" y=\"45\">" << e.name << "</text>\n";
      x += 130;
    }
    svg << "<path d=\"M8 60l12 6l-12 6z\" fill=\"#CC79A7\" stroke=\"#111\"/><text x=\"26\" y=\"70\">"
           "entry point</text><path class=\"t\" d=\"M138 66h12\"/><text x=\"156\" y=\"70\">symbol "
           "(its name in the tooltip)</text>\n</g>\n";
  }

  // The ranges: their kinds, outline and labels.
  const auto kinds = kinds_of(by_value);
  std::vector<AddressRange> data = options.data;
  std::sort(data.begin(), data.end(), [](const AddressRange& a, const AddressRange& b) { return a.start < b.start; });
  for (const Stretch& s : column) {
    if (!s.range) continue;
    const uint64_t end = s.start + s.length;
    svg << "<g class=\"range\">\n";
    // Runs of one kind; runs thinner than half a pixel join the next.
    auto paint = [&](Kind k, uint64_t from, uint64_t to, double& cursor, bool last) {
      const double y1 = y_of(column, to);
      (void)from;
      if (y1 - cursor < 0.5 && !last) return;
      svg << "<rect x=\"" << column_x << "\" y=\"" << cursor << "\" width=\"" << column_w << "\" height=\""
          << std::max(y1 - cursor, 0.5) << "\" fill=\"" << fill_of(k) << "\"/>\n";
      cursor = y1;
    };
    double cursor = s.y;
    auto it = std::upper_bound(kinds.begin(), kinds.end(), s.start,
                               [](uint64_t a, const std::pair<uint64_t, Kind>& k) { return a < k.first; });
    --it;  // kinds starts at 0
    uint64_t at = s.start;
    while (at < end) {
      const auto next = it + 1;
      const uint64_t to = next == kinds.end() ? end : std::min<uint64_t>(next->first, end);
      paint(it->second, at, to, cursor, to == end);
      at = to;
      it = next;
    }
    for (const AddressRange& d : data) {
      const uint64_t a = std::max<uint64_t>(d.start, s.start);
      const uint64_t b = std::min<uint64_t>(uint64_t{d.start} + d.length, end);
      if (a >= b) continue;
      double c = y_of(column, a);
      paint(Kind::data, a, b, c, true);
    }
    svg << "<rect class=\"segment\" x=\"" << column_x << "\" y=\"" << s.y << "\" width=\"" << column_w
        << "\" height=\"" << s.h << "\" fill=\"none\" stroke=\"#111\" stroke-width=\"1.5\"><title>" << hex_address(s.start)
        << " to " << hex_address(end - 1) << ", " << size_text(s.length) << "</title></rect>\n";
    // The first address, the last (where there is room for both) and the
    // size, on a white halo where the symbols' leader lines cross it.
    if (s.h >= 12) {
      svg << "<text class=\"a\" x=\"132\" y=\"" << s.y + 10 << "\" text-anchor=\"end\">" << hex_address(s.start)
          << "</text>\n<text x=\"258\" y=\"" << s.y + 12 << "\" class=\"h\">" << size_text(s.length) << "</text>\n";
    }
    if (s.h >= 24) {
      svg << "<text class=\"a\" x=\"132\" y=\"" << s.y + s.h - 2 << "\" text-anchor=\"end\">" << hex_address(end - 1)
          << "</text>\n";
    }
    svg << "</g>\n";
  }
  // The empty stretches that are folded: a break mark across the column and
  // the stretch's size.
  for (const Stretch& s : column) {
    if (!s.folded) continue;
    svg << "<g class=\"fold\">";
    for (double y : {s.y + 10, s.y + s.h - 10}) {
      svg << "<path d=\"M" << column_x - 6 << ' ' << y;
      for (int i = 1; i <= 8; ++i) svg << "L" << column_x - 6 + i * (column_w + 12) / 8 << ' ' << y + (i % 2 != 0 ? -4 : 4);
      svg << "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1.2\"/>";
    }
    svg << "<text x=\"" << column_x + column_w / 2 << "\" y=\"" << s.y + s.h / 2 + 4
        << "\" text-anchor=\"middle\" style=\"fill:#555\">" << size_text(s.length) << " empty</text></g>\n";
  }
  // A tick for every symbol, its name and value in its tooltip.
  svg << "<g class=\"symbols\">\n";
  for (const PictureSymbol& sym : by_value) {
    svg << "<path class=\"t\" d=\"M138 " << y_of(column, sym.address()) << "h12\"><title>";
    svg.text(sym.name);
    svg << ' ' << hex_address(sym.value) << (sym.mips16() ? " MIPS16" : "") << "</title></path>\n";
  }
  svg << "</g>\n";
  // The symbols of the largest stretches, named beside the column.
  if (!by_value.empty() && options.named_symbols > 0) {
    std::vector<std::pair<uint64_t, std::size_t>> sizes;  // stretch size, index
    for (std::size_t i = 0; i < by_value.size(); ++i) {
      const uint64_t next = i + 1 < by_value.size() ? by_value[i + 1].address() : space_end;
      // Only what the image holds counts.
      const auto r = std::upper_bound(ranges.begin(), ranges.end(), uint64_t{by_value[i].address()},
                                      [](uint64_t a, const AddressRange& x) { return a < x.start; });
      if (r == ranges.begin()) continue;
      const uint64_t r_end = uint64_t{std::prev(r)->start} + std::prev(r)->length;
      if (by_value[i].address() >= r_end) continue;
      sizes.emplace_back(std::min(next, r_end) - by_value[i].address(), i);
    }
    const std::size_t n = std::min<std::size_t>(options.named_symbols, sizes.size());
    std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(n), sizes.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::vector<std::size_t> named;
    for (std::size_t k = 0; k < n; ++k) named.push_back(sizes[k].second);
    std::sort(named.begin(), named.end());
    double free_y = 0;
    svg << "<g class=\"names\">\n";
    for (std::size_t i : named) {
      const double y = y_of(column, by_value[i].address());
      const double ly = std::max(y + 4, free_y);
      free_y = ly + 13;
      svg << "<path d=\"M" << column_x + column_w << ' ' << y << "L354 " << ly - 4
          << "\" stroke=\"#777\" fill=\"none\"/><text x=\"358\" y=\"" << ly << "\">";
      svg.text(by_value[i].name);
      svg << "</text>\n";
    }
    svg << "</g>\n";
  }
  // Entry points: a triangle that points at the column, and the address.
  svg << "<g class=\"entries\">\n";
  for (uint32_t e : options.entry_points) {
    const double y = y_of(column, e);
    svg << "<path class=\"entry\" d=\"M" << column_x - 14 << ' ' << y - 6 << "l12 6l-12 6z\" fill=\"#CC79A7\" "
        << "stroke=\"#111\"><title>entry point " << hex_address(e) << "</title></path><text class=\"a\" x=\""
        << 8.0 << "\" y=\"" << y + 4 << "\" style=\"fill:#7a2e5c\">entry</text>\n";
  }
  svg << "</g>\n</svg>\n";
}

}  // namespace

bool write_memory_map(const Image& image, const SymbolTable* symbols, const OutputSink& sink,
                      const MemoryMapOptions& options) noexcept {
  if (!sink.valid()) return false;
  try {
    std::unique_ptr<Output> out = stream_of(sink);
    write_map(*out, image, symbols, options);
    return out->flush();
  } catch (...) {
    return false;
  }
}

}  // namespace morvel
