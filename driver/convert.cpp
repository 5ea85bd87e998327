#include "driver/convert.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "input/srec_decoder.h"
#include "writers/text.h"

namespace morvel {

Session::Session(const Options& options, Output& o, Output& so, Output& e)
    : opt(options),
      out(o),
      srec_out(so),
      err(e),
      fast(o, options.cflag != 0),
      srec(so, options.datasize),
      decl(o, options.cname, options.aname) {
  dis.symbols = &symtab;
  prnbuf.reserve(256);
}

void byte_swap(uint16_t& half) { half = static_cast<uint16_t>(half << 8 | half >> 8); }

void word_swap(uint32_t& word) {
  uint16_t hi = static_cast<uint16_t>(word >> 16);
  uint16_t lo = static_cast<uint16_t>(word);
  byte_swap(hi);
  byte_swap(lo);
  word = uint32_t{lo} << 16 | hi;
}

void putw(uint32_t word, Output& out) {
  const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                         static_cast<char>(word >> 8), static_cast<char>(word)};
  out.write(bytes, 4);
}

void col2only(std::string& line) {
  auto space = [&](std::size_t i) {
    return i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0;
  };
  std::size_t i = 0;
  while (space(i)) ++i;
  while (i < line.size() && !space(i)) ++i;
  while (space(i)) ++i;
  line.erase(0, i);
  std::size_t end = 0;
  while (end < line.size() && !space(end)) ++end;
  line.resize(end);
}

namespace {

// Where the records of a file go while it is decoded.
class PassSink final : public DecodeSink {
 public:
  explicit PassSink(Session& s) : s_(s) {}

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    s_.image.addDataRec(address, bytes, length);
  }
  void error(long code) override {
    char buf[32] = {'e', 'r', 'r', ' '};
    char* p = text::dec(buf + 4, code);
    *p++ = '\n';
    s_.err.write(buf, static_cast<std::size_t>(p - buf));
  }
  void entry(uint32_t address) override {
    if (s_.opt.fastmode || s_.opt.aname) return;
    char buf[24] = "Entry point ";
    char* p = text::hex8(buf + 12, address);
    *p++ = '\n';
    s_.err.write(buf, static_cast<std::size_t>(p - buf));
  }
  void symbol(uint32_t value, std::string_view name) override {
    if (s_.opt.fastmode) {
      s_.fast.txsym(value, name);
    } else if (s_.opt.nodisasm) {
      char buf[10];
      text::hex8(buf, value);
      buf[8] = ':';
      buf[9] = ' ';
      s_.out.write(buf, 10);
      s_.out.write(name);
      s_.out.put('\n');
    } else {
      s_.symtab.newsym(name, value);
    }
  }

 private:
  Session& s_;
};

// The word path: every fourth byte of the stream completes a word, written
// as raw bytes, a dump line or a listing line.
class WordPath {
 public:
  explicit WordPath(Session& s) : s_(s), o_(s.opt) {}

  void bytes(uint32_t address, const uint8_t* data, uint64_t n) {
    uint64_t i = 0;
    if (o_.binary && (pos_ & 3) == 0 && n >= 4) {
      // Whole words of a binary image go out in one piece.
      uint64_t whole = n & ~uint64_t{3};
      if (data == nullptr) {
        s_.out.zeros(whole);
        reg_ = 0;
      } else if (!o_.little) {
        s_.out.write(reinterpret_cast<const char*>(data), whole);
        reg_ = load(data + whole - 4);
      } else {
        char buf[4096];
        for (uint64_t k = 0; k < whole;) {
          std::size_t m = 0;
          for (; m < sizeof buf && k < whole; m += 4, k += 4) {
            buf[m] = static_cast<char>(data[k + 3]);
            buf[m + 1] = static_cast<char>(data[k + 2]);
            buf[m + 2] = static_cast<char>(data[k + 1]);
            buf[m + 3] = static_cast<char>(data[k]);
          }
          s_.out.write(buf, m);
        }
        reg_ = load(data + whole - 4);
      }
      pos_ += whole;
      i = whole;
    } else if (o_.nodisasm && !o_.binary && (pos_ & 3) == 0 && n >= 4) {
      // Whole words of a dump: formatted straight into the output buffer.
      uint64_t whole = n & ~uint64_t{3};
      constexpr uint64_t batch = 4096;  // words per piece of buffer
      for (uint64_t k = 0; k < whole;) {
        uint64_t words = std::min(batch, (whole - k) / 4);
        char* p = s_.out.room(words * 19);
        for (uint64_t j = 0; j < words; ++j, k += 4) {
          uint32_t w = data ? load(data + k) : 0;
          if (o_.little) word_swap(w);
          p = text::dump_line(p, address + static_cast<uint32_t>(k), w);
        }
        s_.out.commit(words * 19);
      }
      if (data) reg_ = load(data + whole - 4);
      else reg_ = 0;
      pos_ += whole;
      i = whole;
    }
    for (; i < n; ++i) {
      reg_ = reg_ << 8 | (data ? data[i] : 0u);
      if ((pos_ & 3) == 3) word(address + static_cast<uint32_t>(i) - 3);
      ++pos_;
    }
  }

  // Completes an unfinished word with zero bytes after the data; `last` is
  // the address of its last real byte.
  void finish(uint32_t last) {
    unsigned real = static_cast<unsigned>(pos_ & 3);
    if (real == 0) return;
    reg_ <<= 8 * (4 - real);
    word(last - real + 1);
    pos_ = 0;
  }

 private:
  static uint32_t load(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }

  // Writes the word in the register, whose first byte lies at `address`.
  void word(uint32_t address) {
    uint32_t w = reg_;
    if (o_.binary || o_.nodisasm) {
      if (o_.little) word_swap(w);
      if (o_.binary) {
        putw(w, s_.out);
      } else {
        char buf[19];
        text::dump_line(buf, address, w);
        s_.out.write(buf, sizeof buf);
      }
      return;
    }
    s_.symtab.setTiny(address, tiny_, &mode_hint_);
    std::string& line = s_.prnbuf;
    if (tiny_) {
      // Little-endian MIPS16 code: each halfword has its bytes reversed.
      if (o_.little) w = (w & 0xff00ff00u) >> 8 | (w & 0x00ff00ffu) << 8;
      uint32_t next = disasm(s_.dis, line, address + 1, w);
      // Only the first halfword was used: the second one starts the next word.
      if (next == address + 3) pos_ -= 2;
    } else {
      if (o_.little) word_swap(w);
      disasm(s_.dis, line, address, w);
      if (o_.mflag) col2only(line);
    }
    line.push_back('\n');
    s_.out.write(line);
  }

  Session& s_;
  const Options& o_;
  uint32_t reg_ = 0;
  uint64_t pos_ = 0;
  int tiny_ = 0;
  std::size_t mode_hint_ = 0;  // cursor of the per-word mode lookups
};

}  // namespace

void dofile(Session& s, int fd, std::string_view /*name*/) {
  const Options& o = s.opt;
  if (o.fastmode) {
    if (o.Dflag) s.fast.send12("/D", 0);
    if (o.cflag) s.fast.send12("/K", 0);
  }
  s.decl.declStart();

  PassSink sink(s);
  read_file(fd, sink, s.after_block);
  s.err.flush();
  s.symtab.build_index();

  static constexpr uint8_t zero_block[1 << 16] = {};
  WordPath words(s);
  s.image.start(o.bytefill != 0);
  MemoryImage::Span span;
  uint32_t last = 0;  // address of the last byte, offset included
  bool first = true;
  while (s.image.next(span, sizeof zero_block)) {
    uint32_t address = span.address + o.Toffs;
    if (o.fastmode && (first || address != last + 1)) s.fast.txaddr(address);
    first = false;
    const uint8_t* data = span.data ? span.data : zero_block;
    if (o.gensrecs) {
      s.srec.srecSend(address, data, span.length);
    } else if (o.fastmode) {
      s.fast.fastSend(data, span.length);
    } else if (o.cname || o.aname) {
      s.decl.declSend(data, span.length);
    } else {
      words.bytes(address, span.data, span.length);
    }
    last = address + static_cast<uint32_t>(span.length - 1);
    if (s.out.failed() || s.srec_out.failed()) {
      s.image.clear();
      break;
    }
  }
  if (!o.gensrecs && !o.fastmode && !o.cname && !o.aname) words.finish(last);

  if (o.fastmode) s.fast.txeof(last);
  if (o.gensrecs) s.srec.do_erec(last);
  s.decl.declEnd();
}

}  // namespace morvel
