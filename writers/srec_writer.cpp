// SPDX-License-Identifier: MIT
#include "writers/srec_writer.h"

#include <algorithm>
#include <cstring>

#include "text/format.h"

namespace morvel {
namespace {

// "%02X"
inline char* put_hex2(char* p, unsigned v) {
  std::memcpy(p, text::hex_pairs_upper.pair[v & 0xff], 2);
  return p + 2;
}

// The four address bytes, most significant first, added to `sum`.
inline char* put_address(char* p, uint32_t address, unsigned& sum) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned b = (address >> shift) & 0xff;
    sum += b;
    p = put_hex2(p, b);
  }
  return p;
}

// "S3" + count + address + data + checksum + line feed.
constexpr std::size_t longest_record = 2 + 2 + 8 + 2 * SrecWriter::max_datasize + 2 + 1;

}  // namespace

SrecWriter::SrecWriter(Output& out, int datasize, unsigned threads, const platform::WorkAhead* ahead)
    : out_(out),
      datasize_(std::clamp(datasize, 1, max_datasize)),
      bytebuf_(max_datasize),
      pieces_(out_, threads, &SrecWriter::format, this, PieceWriter::Joins::never, ahead) {
  line_.resize(longest_record);
}

void SrecWriter::format(const void* self, Output& text, uint32_t address, const uint8_t* data, uint32_t n) {
  // An item of whole records (srecSend) is cut into records of the record
  // size; any other item is one record.
  const auto size = static_cast<uint32_t>(static_cast<const SrecWriter*>(self)->datasize_);
  while (n > size) {
    format_record(text, address, data, size);
    address += size;
    data += size;
    n -= size;
  }
  format_record(text, address, data, n);
}

void SrecWriter::format_record(Output& text, uint32_t address, const uint8_t* data, uint32_t n) {
  char* const start = text.room(longest_record);
  char* p = start;
  *p++ = 'S';
  *p++ = '3';
  unsigned sum = n + 5;
  p = put_hex2(p, sum);
  p = put_address(p, address, sum);
  for (uint32_t i = 0; i < n; ++i) {
    sum += data[i];
    p = put_hex2(p, data[i]);
  }
  p = put_hex2(p, ~sum);
  *p++ = '\n';
  text.commit(static_cast<std::size_t>(p - start));
}

void SrecWriter::gensrec(uint32_t address, const uint8_t* data, int length) {
  const int n = std::clamp(length, 0, max_datasize);
  if (pieces_.takes()) {
    pieces_->add(address, data, static_cast<uint32_t>(n));
    return;
  }
  char* const start = line_.data();
  char* p = start;
  *p++ = 'S';
  *p++ = '3';
  unsigned sum = static_cast<unsigned>(n) + 5;
  p = put_hex2(p, sum);
  p = put_address(p, address, sum);
  for (int i = 0; i < n; ++i) {
    sum += data[i];
    p = put_hex2(p, data[i]);
  }
  p = put_hex2(p, ~sum);
  *p++ = '\n';
  out_.write(start, static_cast<std::size_t>(p - start));
}

void SrecWriter::write_buffered() {
  gensrec(bytebufadr_, bytebuf_.data(), bytecnt_);
  bytecnt_ = 0;
}

void SrecWriter::srecSend(uint32_t address, uint8_t byte) {
  if (bytecnt_ >= datasize_ ||
      (bytecnt_ != 0 && address != bytebufadr_ + static_cast<uint32_t>(bytecnt_)))
    write_buffered();
  if (bytecnt_ == 0) bytebufadr_ = address;
  bytebuf_[static_cast<std::size_t>(bytecnt_++)] = byte;
}

void SrecWriter::srecSend(uint32_t address, const uint8_t* bytes, std::size_t n, const platform::SharedChunk* owner) {
  if (n == 0) return;
  // The first byte decides, as a single byte would, whether the collected
  // record ends here; the rest of the run follows on without breaks.
  srecSend(address, bytes[0]);
  std::size_t i = 1;
  const auto size = static_cast<std::size_t>(datasize_);
  while (i < n) {
    if (bytecnt_ >= datasize_) write_buffered();
    if (bytecnt_ == 0) {
      bytebufadr_ = address + static_cast<uint32_t>(i);
      // Whole records followed by at least one more byte of the run are
      // written straight from the run: the next byte would write them anyway.
      // With workers, many records go to them as one item.
      while (n - i > size) {
        if (pieces_.takes()) {
          const std::size_t whole = std::min((n - i - 1) / size, std::max<std::size_t>(item_bytes / size, 1)) * size;
          pieces_->add(bytebufadr_, bytes + i, static_cast<uint32_t>(whole), owner);
          i += whole;
        } else {
          gensrec(bytebufadr_, bytes + i, datasize_);
          i += size;
        }
        bytebufadr_ = address + static_cast<uint32_t>(i);
      }
    }
    const std::size_t k = std::min(n - i, size - static_cast<std::size_t>(bytecnt_));
    std::copy_n(bytes + i, k, bytebuf_.begin() + bytecnt_);
    bytecnt_ += static_cast<int>(k);
    i += k;
  }
}

void SrecWriter::do_erec(uint32_t address) {
  if (bytecnt_ != 0) write_buffered();
  if (pieces_) pieces_->flush();
  char* const start = line_.data();
  char* p = start;
  *p++ = 'S';
  *p++ = '7';
  *p++ = '0';
  *p++ = '5';
  unsigned sum = 5;
  p = put_address(p, address, sum);
  p = put_hex2(p, ~sum);
  *p++ = '\n';
  out_.write(start, static_cast<std::size_t>(p - start));
}

}  // namespace morvel
