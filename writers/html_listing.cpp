// SPDX-License-Identifier: MIT
// The listing as one HTML page (morvel/pictures.h).
//
// The text of the lines is the listing writer's own: a ListingWriter of one
// thread writes each run's lines into memory, and a walk of the same words
// beside it (LineWalk, the listing's word register and mode rule without
// the formatting) tells the address, the mode and the word of each line.
// The page takes two walks of the image: the first gathers where lines
// start and where branches go, so that the second knows, at each line,
// whether it is a target (an anchor) and whether a branch's target is a
// line of the page (a link).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if MORVEL_USE_SSE2
#include <emmintrin.h>

#include <bit>
#endif

#include "writers/html_listing.h"

#include "disasm/line.h"
#include "morvel/branch.h"
#include "morvel/pictures.h"
#include "platform/simd.h"
#include "text/format.h"
#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/listing.h"
#include "writers/picture_text.h"
#include "writers/sink_stream.h"
#include "writers/words.h"

namespace morvel {

namespace {

// The lines of the words the listing writer lists, in its order, without
// their text: the register of every fourth byte, the mode that a symbol
// starting at a word's address sets, and the halfword a one-halfword
// MIPS16 instruction leaves to the next word.
class LineWalk final : public Writer {
 public:
  LineWalk(const SymbolTable& symbols, ByteOrder order, std::vector<LineInfo>& lines)
      : symbols_(symbols), order_(order), lines_(lines) {}

  void start_file() override {
    words_.reset();
    tiny_ = 0;
    hint_ = 0;
    span_ = SymbolTable::LabelSpan{};
  }
  // As the listing writer takes a run: the bytes that complete an
  // unfinished word, the whole words straight from the bytes, then the
  // start of the next word into the register.
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override {
    auto on_word = [this](uint32_t a) {
      if (line(a, words_.word()) == 2) words_.step_back_halfword();
    };
    uint64_t i = words_.complete_word(address, data, n, on_word);
    while (n - i >= 4) i += line(address + static_cast<uint32_t>(i), load_be32(data + i));
    words_.feed(address + static_cast<uint32_t>(i), data + i, n - i, on_word);
  }
  void end_file(uint32_t last) override {
    words_.finish(last, [this](uint32_t a) { line(a, words_.word()); });
  }

 private:
  // The line of the word `w` at `a`: its mode, then the bytes it takes.
  uint32_t line(uint32_t a, uint32_t w) {
    if (symbols_.index_current()) {
      // The label stretch of the address + 1 is looked up only when the
      // address leaves it, as the listing writer does.
      const uint32_t probe = a == UINT32_MAX ? a : a + 1;
      if (probe < span_.value || probe >= span_.end) span_ = symbols_.label_span(probe, &hint_);
      if (span_.column != nullptr) SymbolTable::apply_mode(a, span_.value, tiny_);
    } else if (!symbols_.empty()) {
      symbols_.setTiny(a, tiny_, &hint_);
    }
    lines_.push_back(LineInfo{a, w, tiny_ != 0});
    return tiny_ != 0 ? line_length(a + 1, order_.halfwords(w)) : 4;
  }

  const SymbolTable& symbols_;
  ByteOrder order_;
  std::vector<LineInfo>& lines_;
  WordRegister words_;
  int tiny_ = 0;
  std::size_t hint_ = 0;
  SymbolTable::LabelSpan span_;
};

// Where the branch, jump or call of a line goes, the MIPS16 mark cleared;
// none for a line that transfers no control or does so through a register.
std::optional<uint32_t> static_target(const LineInfo& line, ByteOrder order) {
  if (!line.code) return std::nullopt;
  if (line.tiny) {
    const uint32_t at = line.address + 1;
    const uint32_t w = order.halfwords(line.word);
    if (!is_branch(at, w) || is_jump_register(at, w)) return std::nullopt;
    return mips16_branch_target_address(at, w) & ~uint32_t{1};
  }
  const uint32_t w = order.word(line.word);
  // Only these major opcodes branch or jump to a fixed place (SPECIAL's jr
  // and jalr go through a register): REGIMM, j, jal, beq to bgtz, the
  // coprocessor branches, the likely branches, jalx.
  constexpr uint64_t fixed = 0x20ff00feULL;
  if (((fixed >> (w >> 26)) & 1) == 0) return std::nullopt;
  if (!is_branch(line.address, w) || is_jump_register(line.address, w)) return std::nullopt;
  return branch_target_address(line.address, w) & ~uint32_t{1};
}

// Past the k-th newline (k > 0) of [p, end), or `end` when it holds fewer.
const char* past_lines(const char* p, const char* end, std::size_t k) {
#if MORVEL_USE_SSE2
  const __m128i nl = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), nl)));
    // A line is some tens of bytes: a chunk holds one newline or none.
    for (; mask != 0; mask &= mask - 1)
      if (--k == 0) return p + std::countr_zero(mask) + 1;
    p += 16;
  }
#endif
  for (; p < end; ++p)
    if (*p == '\n' && --k == 0) return p + 1;
  return end;
}

bool holds(const std::vector<uint32_t>& sorted, uint32_t v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

// Sorts by the low, then the high halfword (a radix sort: the targets of a
// large image are millions, in no order).
void radix_sort(std::vector<uint32_t>& v) {
  std::vector<uint32_t> tmp(v.size());
  for (int shift : {0, 16}) {
    std::vector<std::size_t> at(65537, 0);
    for (uint32_t x : v) ++at[((x >> shift) & 0xffff) + 1];
    for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
    for (uint32_t x : v) tmp[at[(x >> shift) & 0xffff]++] = x;
    v.swap(tmp);
  }
}

// Membership in the sorted anchors, asked for every branch: a bitmap of the
// even addresses where the anchors lie within 256 MiB of each other, else a
// binary search.
class AnchorSet {
 public:
  explicit AnchorSet(const std::vector<uint32_t>& sorted) : sorted_(sorted) {
    if (sorted.empty() || sorted.back() - sorted.front() >= (uint32_t{1} << 28)) return;
    low_ = sorted.front();
    bits_.assign(((sorted.back() - low_) >> 1) / 64 + 1, 0);
    for (uint32_t a : sorted) bits_[((a - low_) >> 1) / 64] |= uint64_t{1} << (((a - low_) >> 1) % 64);
  }
  bool contains(uint32_t a) const {
    if (bits_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), a);
    if ((a & 1) != 0 || a < low_) return false;
    const uint64_t k = (a - low_) >> 1;
    return k / 64 < bits_.size() && ((bits_[k / 64] >> (k % 64)) & 1) != 0;
  }

 private:
  const std::vector<uint32_t>& sorted_;
  uint32_t low_ = 0;
  std::vector<uint64_t> bits_;
};

void sort_unique(std::vector<uint32_t>& v) {
  // The line starts come in ascending order but where records overlap.
  if (!std::is_sorted(v.begin(), v.end())) {
    if (v.size() > 4096) radix_sort(v);
    else std::sort(v.begin(), v.end());
  }
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

constexpr std::size_t block_lines = 2048;  // lines of one block of the page (16 pixels each)

constexpr std::string_view page_style =
    "body{margin:0;font:14px sans-serif;color:#111;background:#fff}"
    "nav{position:fixed;top:0;left:0;bottom:0;width:15rem;overflow:auto;border-right:1px solid #999;"
    "padding:0 .5rem;background:#f6f6f6}"
    "nav ol{list-style:none;padding:0;margin:0;font:12px/16px monospace}"
    "nav li{white-space:nowrap;content-visibility:auto;contain-intrinsic-size:auto 16px}"
    "main{margin-left:16.5rem}"
    "pre{font:13px/16px monospace;margin:0;padding:.5rem}"
    "pre .b{display:block;content-visibility:auto}"
    ".m16{background:#fde6c4}"
    // The line a link led to: a mark in the margin, no text of its own.
    "pre .b{position:relative}"
    "pre a[id]:target::before{content:\"\";position:absolute;left:-.45rem;width:.3rem;height:16px;"
    "background:#D55E00}"
    "a{color:#0057a0}"
    "h1{font-size:1rem;margin:.5rem}"
    "@media print{nav{display:none}main{margin:0}.m16{background:none;text-decoration:underline dotted}"
    "pre .b{content-visibility:visible}}";

class Page {
 public:
  // `branches`: for each line, in order, whether it has a fixed target.
  // `escape_all`: every line escaped (text of another listing, whose lines
  // may hold markup's characters).
  Page(Output& out, const SymbolTable& symbols, ByteOrder order, const std::vector<uint32_t>& anchors,
       const std::vector<bool>& branches, bool escape_all)
      : out_(out), symbols_(symbols), order_(order), anchors_(anchors), anchor_set_(anchors), branches_(branches),
        emitted_(anchors.size(), false), escaping_(escape_all) {
    // The listing's own text has none of the characters markup gives a
    // meaning to; only names may bring them.
    for (SymbolTable::Symbol sym : symbols) {
      if (sym.name.find_first_of("&<>\"") != std::string_view::npos) escaping_ = true;
      if (sym.name.empty() || sym.name.find_first_of(", \t\n") != std::string_view::npos) plain_names_ = false;
    }
  }

  // The lines of `text` (each ending in a newline), one for each of
  // `lines`. The lines that need no markup go out as they are, many at a
  // time.
  void lines(const char* text, std::size_t size, const std::vector<LineInfo>& lines) {
    const char* p = text;  // the start of the line lines[i]
    const char* const end = text + size;
    std::size_t plain = 0;  // lines before lines[i] that go out as they are, from p on
    const char* from = p;
    for (const LineInfo& line : lines) {
      if (!escaping_ && !marked(line)) {
        ++count_;
        ++plain;
        continue;
      }
      if (plain > 0) p = past_lines(p, end, plain);
      plain = 0;
      out_.write(from, static_cast<std::size_t>(p - from));
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (nl == nullptr) nl = end;
      one_line(line, std::string_view(p, static_cast<std::size_t>(nl - p)));
      p = nl < end ? nl + 1 : end;
      from = p;
    }
    if (plain > 0) p = past_lines(p, end, plain);
    out_.write(from, static_cast<std::size_t>(p - from));
    // Text without a line of its own (none, while the walks agree).
    if (p < end) escape(out_, std::string_view(p, static_cast<std::size_t>(end - p)));
  }

  void finish() {
    if (tiny_) out_.write("</span>");
    if (in_block_) out_.write("</span>");
  }

 private:
  // Whether the line needs markup: the first of a block, a change of mode,
  // an anchor, a branch with a fixed target.
  bool marked(const LineInfo& line) {
    if (count_ % block_lines == 0 || line.tiny != tiny_) return true;
    return branch() || anchor_at(line.address);
  }

  // Whether the line counted by count_ has a fixed target.
  bool branch() const { return count_ < branches_.size() && branches_[count_]; }

  // Whether an anchor not yet written is at `address`, with a cursor for
  // ascending addresses.
  bool anchor_at(uint32_t address) {
    if (cursor_ > 0 && anchors_[cursor_ - 1] >= address) {
      cursor_ = static_cast<std::size_t>(std::lower_bound(anchors_.begin(), anchors_.end(), address) -
                                         anchors_.begin());
    }
    while (cursor_ < anchors_.size() && anchors_[cursor_] < address) ++cursor_;
    return cursor_ < anchors_.size() && anchors_[cursor_] == address && !emitted_[cursor_];
  }

  void one_line(const LineInfo& line, std::string_view text) {
    if (count_ % block_lines == 0) {
      if (tiny_) out_.write("</span>");
      if (in_block_) out_.write("</span>");
      // A block's height before it is laid out: its lines at 16 pixels.
      out_.write("<span class=\"b\" style=\"contain-intrinsic-size:auto 32768px\">");
      in_block_ = true;
      if (tiny_) out_.write("<span class=\"m16\">");
    }
    const bool has_target = branch();
    ++count_;
    if (line.tiny != tiny_) {
      out_.write(line.tiny ? "<span class=\"m16\">" : "</span>");
      tiny_ = line.tiny;
    }
    if (anchor_at(line.address)) {
      emitted_[cursor_] = true;
      // <a id="L%08x"></a>
      char* a = out_.room(24);
      std::memcpy(a, "<a id=\"L", 8);
      text::hex8(a + 8, line.address);
      std::memcpy(a + 16, "\"></a>", 6);
      out_.commit(22);
    }
    if (has_target) link_line(line, text);
    else put_text(text);
    out_.put('\n');
  }

  // Text of the listing: escaped where a name may need it.
  void put_text(std::string_view text) {
    if (escaping_) escape(out_, text);
    else out_.write(text);
  }

  // "L" and the address in 8 hex digits.
  void anchor_name(uint32_t address) {
    char* p = out_.room(9);
    *p = 'L';
    text::hex8(p + 1, address);
    out_.commit(9);
  }

  // The line, its branch target a link where the target is an anchor. The
  // target is the last operand, before the comment that shows its address:
  // the label of the target or its address in hex.
  void link_line(const LineInfo& line, std::string_view text) {
    const std::optional<uint32_t> target = static_target(line, order_);
    if (!target || !anchor_set_.contains(*target)) {
      put_text(text);
      return;
    }
    std::string_view head = text;
    const std::size_t comment = head.rfind("# 0x");
    if (comment != std::string_view::npos) head = head.substr(0, comment);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    std::size_t n = matched_target(head, *target);
    if (n == 0) {
      put_text(text);
      return;
    }
    const std::size_t at = head.size() - n;
    put_text(text.substr(0, at));
    // <a href="#L%08x">
    char* a = out_.room(24);
    std::memcpy(a, "<a href=\"#L", 11);
    text::hex8(a + 11, *target);
    std::memcpy(a + 19, "\">", 2);
    out_.commit(21);
    put_text(text.substr(at, n));
    out_.write("</a>");
    put_text(text.substr(at + n));
  }

  // The length of the target's text at the end of `head`: its label
  // (looked up at the address and at the address with the MIPS16 mark) or
  // its address in hex; 0 when neither ends it.
  std::size_t matched_target(std::string_view head, uint32_t target) {
    if (plain_names_) {
      // No name holds a comma or a space: the target is what follows the
      // last of them.
      const std::size_t cut = head.find_last_of(", ");
      return cut == std::string_view::npos ? 0 : head.size() - cut - 1;
    }
    auto ends_with = [&](std::string_view s) {
      return !s.empty() && head.size() > s.size() && head.substr(head.size() - s.size()) == s;
    };
    if (!symbols_.empty()) {
      for (uint32_t lookup : {target, target | 1}) {
        label_.clear();
        symbols_.append_label(label_, lookup, 0, &label_hint_);
        while (!label_.empty() && label_.back() == ' ') label_.pop_back();
        if (ends_with(label_)) return label_.size();
      }
    }
    char hex[16];
    const auto n = static_cast<std::size_t>(text::hex_min_wide(hex, target) - hex);
    return ends_with(std::string_view(hex, n)) ? n : 0;
  }

  Output& out_;
  const SymbolTable& symbols_;
  ByteOrder order_;
  const std::vector<uint32_t>& anchors_;
  const AnchorSet anchor_set_;
  const std::vector<bool>& branches_;
  std::vector<bool> emitted_;
  std::size_t cursor_ = 0;
  std::string label_;
  std::size_t label_hint_ = 0;
  std::size_t count_ = 0;
  bool escaping_;
  bool plain_names_ = true;
  bool in_block_ = false;
  bool tiny_ = false;
};

// The listing writer and the walk of its lines side by side on the runs of
// the image: `each(text, size, lines)` gets the lines of each run as the
// listing has written them.
template <class Each>
void walk_lines(const Image& image, const SymbolTable& symbols, const HtmlListingOptions& options,
                Output* text, Each&& each) {
  ListingSettings settings{ByteOrder{options.little_endian}, false, 1};
  settings.isa = options.isa;
  std::vector<LineInfo> lines;
  LineWalk walk(symbols, settings.order, lines);
  std::optional<ListingWriter> listing;
  if (text != nullptr) listing.emplace(*text, settings, symbols, nullptr);
  ImageWalk runs(image);
  ImageRun run;
  uint32_t last = 0;
  walk.start_file();
  if (listing) listing->start_file();
  auto hand_on = [&] {
    if (listing) listing->flush();
    each(text != nullptr ? text->data() : nullptr, text != nullptr ? text->size() : 0, lines);
    lines.clear();
    if (text != nullptr) text->clear();
  };
  while (runs.next(run)) {
    walk.bytes(run.address, run.data, run.length);
    if (listing) listing->bytes(run.address, run.data, run.length);
    last = run.address + static_cast<uint32_t>(run.length - 1);
    if (lines.size() >= 4096) hand_on();
  }
  walk.end_file(last);
  if (listing) listing->end_file(last);
  hand_on();
}

// What the first walk finds: where lines start, where branches go, and
// for each line whether it has a fixed target.
struct Targets {
  std::vector<uint32_t> starts, targets;
  std::vector<bool> branches;

  void add(const LineInfo& line, ByteOrder order) {
    starts.push_back(line.address);
    const std::optional<uint32_t> t = static_target(line, order);
    branches.push_back(t.has_value());
    if (t) targets.push_back(*t);
  }
  // The addresses that get an anchor: the targets and the symbols' that
  // are line starts, sorted.
  std::vector<uint32_t> anchors(const std::vector<PictureSymbol>& symbols) {
    sort_unique(starts);
    for (const PictureSymbol& s : symbols) targets.push_back(s.address());
    sort_unique(targets);
    // Both sorted: the anchors that are line starts, in one merge.
    std::vector<uint32_t> kept;
    std::set_intersection(targets.begin(), targets.end(), starts.begin(), starts.end(), std::back_inserter(kept));
    starts = {};
    targets = {};
    return kept;
  }
};

// The page up to the listing: the head, the side list of the symbols (in
// value order, each a link where its address has an anchor), the heading.
void page_head(Output& out, std::string_view title_given, const std::vector<PictureSymbol>& by_value,
               const std::vector<uint32_t>& anchors) {
  const std::string_view title = title_given.empty() ? std::string_view("listing") : title_given;
  out.write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
  escape(out, title);
  out.write("</title>\n<style>");
  out.write(page_style);
  out.write("</style>\n</head>\n<body>\n<nav>\n<h1>Symbols</h1>\n<ol>\n");
  for (const PictureSymbol& s : by_value) {
    const bool linked = holds(anchors, s.address());
    out.write("<li>");
    char* p = out.room(9);
    text::hex8(p, s.value);
    p[8] = ' ';
    out.commit(9);
    if (linked) {
      out.write("<a href=\"#L");
      text::hex8(out.room(8), s.address());
      out.commit(8);
      out.write("\">");
    }
    escape(out, s.name);
    if (linked) out.write("</a>");
    out.write(s.mips16() ? " <small>MIPS16</small></li>\n" : "</li>\n");
  }
  out.write("</ol>\n</nav>\n<main>\n<h1>");
  escape(out, title);
  out.write("</h1>\n<pre id=\"listing\">");
}

constexpr std::string_view page_tail = "</pre>\n</main>\n</body>\n</html>\n";

}  // namespace

bool write_html_listing(const Image& image, const SymbolTable& symbols, const OutputSink& sink,
                        const HtmlListingOptions& options) noexcept {
  if (!sink.valid()) return false;
  try {
    const ByteOrder order{options.little_endian};
    // The first walk: where lines start, where branches go.
    Targets found;
    walk_lines(image, symbols, options, nullptr, [&](const char*, std::size_t, const std::vector<LineInfo>& lines) {
      for (const LineInfo& line : lines) found.add(line, order);
    });
    const std::vector<PictureSymbol> by_value = symbols_by_value(&symbols);
    const std::vector<uint32_t> anchors = found.anchors(by_value);

    std::unique_ptr<Output> out = stream_of(sink);
    page_head(*out, options.title, by_value, anchors);
    Page page(*out, symbols, order, anchors, found.branches, false);
    Output text;
    walk_lines(image, symbols, options, &text,
               [&](const char* p, std::size_t n, const std::vector<LineInfo>& lines) { page.lines(p, n, lines); });
    page.finish();
    out->write(page_tail);
    return out->flush() && !text.failed();
  } catch (...) {
    return false;
  }
}

bool write_listing_page(Output& out, std::string_view text, const std::vector<LineInfo>& lines,
                        const std::vector<PictureSymbol>& labels, std::string_view title) {
  Targets found;
  for (const LineInfo& line : lines) found.add(line, ByteOrder{});
  std::vector<PictureSymbol> by_value = labels;
  std::stable_sort(by_value.begin(), by_value.end(),
                   [](const PictureSymbol& a, const PictureSymbol& b) { return a.value < b.value; });
  const std::vector<uint32_t> anchors = found.anchors(by_value);
  page_head(out, title, by_value, anchors);
  static const SymbolTable none;
  Page page(out, none, ByteOrder{}, anchors, found.branches, true);
  page.lines(text.data(), text.size(), lines);
  page.finish();
  out.write(page_tail);
  return !out.failed();
}

}  // namespace morvel
