// SPDX-License-Identifier: MIT
#include "list/html.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "writers/html_listing.h"

namespace morvel::list {

namespace {

// The record before each line: a byte that no line starts with, then the
// address and the word (big-endian) and the kind of line.
constexpr char mark = '\x01';
// One mark byte, four bytes of address, four of word and one of kind: 1 + 4 + 4 + 1. record()
// writes this layout and write_html reads it back at offsets 1, 5 and 9, so all three must change
// together.
constexpr std::size_t record_size = 10;
enum Kind : char { code = 'c', mips16_code = 'm', label_line = 'l', other = 'o' };

char* put32(char* p, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) *p++ = static_cast<char>(v >> s);
  return p;
}

// Each byte goes through uint8_t because a plain char may be signed: 0x80 would widen to
// 0xffffff80 and overwrite the bytes already shifted in.
uint32_t get32(const char* p) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(p[k]);
  return v;
}

// The text form's lines, each after its record.
class HtmlForm final : public Form {
 public:
  explicit HtmlForm(std::unique_ptr<Form> text) : text_(std::move(text)) {}

  void file(TextBuffer& out, const Program& p) const override { text_->file(out, p); }
  // One record goes out per call, so the wrapped form must write exactly one line here and in the
  // calls below: after a newline, write_html accepts only another mark or the end.
  void region(TextBuffer& out, const Program& p, const Region& r) const override {
    record(out, r.address, 0, other);
    text_->region(out, p, r);
  }
  bool lists_data() const override { return text_->lists_data(); }
  void label(TextBuffer& out, const Place& at, std::string_view name) const override {
    record(out, at.address, 0, label_line);
    text_->label(out, at, name);
  }
  void mode(TextBuffer& out, const Place& at, bool mips16) const override {
    record(out, at.address, 0, other);
    text_->mode(out, at, mips16);
  }
  // HtmlForm defines no mips32_run, which walk calls for runs of MIPS32 words, so those go through
  // the one inherited from Form; their lines need records too.
  void instruction(TextBuffer& out, FormState& state, const Place& at, bool mips16, uint32_t word,
                   unsigned size) const override {
    record(out, at.address, word, mips16 ? mips16_code : code);
    text_->instruction(out, state, at, mips16, word, size);
  }
  void word(TextBuffer& out, const Place& at, uint32_t value) const override {
    record(out, at.address, 0, other);
    text_->word(out, at, value);
  }
  void string(TextBuffer& out, const Place& at, std::string_view s, bool terminated) const override {
    record(out, at.address, 0, other);
    text_->string(out, at, s, terminated);
  }
  void bytes(TextBuffer& out, const Place& at, const uint8_t* p, std::size_t n) const override {
    record(out, at.address, 0, other);
    text_->bytes(out, at, p, n);
  }

 private:
  static void record(TextBuffer& out, uint32_t address, uint32_t word, Kind kind) {
    char* p = out.room(record_size);
    *p++ = mark;
    p = put32(p, address);
    p = put32(p, word);
    *p++ = kind;
    out.commit(p);
  }

  std::unique_ptr<Form> text_;
};

}  // namespace

std::unique_ptr<Form> make_html_form(const ListSettings& settings) {
  return std::make_unique<HtmlForm>(make_form(FormKind::text, settings));
}

bool write_html(Output& out, std::string_view marked, std::string_view title) {
  // The text without the records, and what each line is.
  std::string text;
  text.reserve(marked.size());
  std::vector<LineInfo> lines;
  // Offsets stay valid while `text` is appended to; views are made only after the loop.
  std::vector<std::pair<std::size_t, std::size_t>> label_names;  // where in `text`
  std::vector<uint32_t> label_addresses;
  std::size_t i = 0;
  while (i < marked.size()) {
    if (marked[i] != mark || marked.size() - i < record_size) return false;
    const uint32_t address = get32(marked.data() + i + 1);
    const uint32_t word = get32(marked.data() + i + 5);
    const char kind = marked[i + 9];
    // The record is skipped by its size before the newline is looked for, since its binary address
    // or word may itself hold a 0x0a byte.
    i += record_size;
    const std::size_t nl = marked.find('\n', i);
    if (nl == std::string_view::npos) return false;
    const std::size_t at = text.size();
    text.append(marked.substr(i, nl + 1 - i));
    i = nl + 1;
    lines.push_back(LineInfo{address, word, kind == mips16_code, kind == code || kind == mips16_code});
    // For "80001000 <main>:" and its newline at the start of `text`, open is 8 and the size 17, so
    // close is 14 (the '>') and the name is 4 characters from 10. Counting back from the end lets
    // a name contain '>'.
    if (kind == label_line) {
      // "%08x <NAME>:"
      const std::size_t open = text.find(" <", at), close = text.size() - 3;
      if (open != std::string::npos && open + 2 <= close) {
        label_names.emplace_back(open + 2, close - open - 2);
        label_addresses.push_back(address);
      }
    }
  }
  std::vector<PictureSymbol> labels;
  for (std::size_t k = 0; k < label_names.size(); ++k) {
    // These names are views into `text`, which must not change or go away until the page is
    // written.
    labels.push_back(PictureSymbol{label_addresses[k],
                                   std::string_view(text).substr(label_names[k].first, label_names[k].second)});
  }
  return write_listing_page(out, text, lines, labels, title);
}

bool list_html(const std::vector<Program>& programs, const ListSettings& settings, const Form& form, int fd,
               std::string_view title, Output& err, bool& write_failed) {
  // The lines, whose anchors and links need the whole listing, wait in a
  // temporary file (removed when closed).
  std::FILE* tmp = std::tmpfile();
  if (tmp == nullptr) {
    err.write(std::string("morvel-list: can't make a temporary file: ") + std::strerror(errno) + "\n");
    err.flush();
    return false;
  }
  // Closes the file on every return below, which also removes it.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{tmp};
  // A false result without write_failed, as for a section not found, doesn't stop here: the page
  // of what was listed is still written, and false is returned at the end.
  bool ok = list_programs(programs, settings, form, fileno(tmp), err, write_failed);
  if (write_failed) return false;
  std::string marked;
  // list_programs wrote through the descriptor, which leaves the file position at the end; without
  // this the reads would find nothing.
  std::rewind(tmp);
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, tmp)) > 0;) marked.append(block, n);
  // fread gives 0 both at the end and on an error, so only this check tells a whole listing from a
  // cut one.
  if (std::ferror(tmp)) {
    err.write(std::string("morvel-list: can't read the temporary file: ") + std::strerror(errno) + "\n");
    err.flush();
    return false;
  }
  Output out(fd);
  if (!write_html(out, marked, title)) ok = false;
  if (!out.flush()) write_failed = true;
  return ok && !write_failed;
}

}  // namespace morvel::list
