// SPDX-License-Identifier: MIT
#include "morvel/symtab.h"
#include "morvel/classic_names.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "text/format.h"

namespace morvel {

// The storage of a SymbolTable, and every lookup of it.
class SymbolStore {
 public:
  using LabelSpan = SymbolTable::LabelSpan;
  using Symbol = SymbolTable::Symbol;
  static constexpr std::size_t no_room = SymbolTable::no_room;

  void newsym(std::string_view name, uint32_t value);
  void build_index();
  Symbol symbol(std::size_t i) const;
  std::optional<Symbol> find(std::string_view name) const;
  std::optional<Symbol> at_or_below(uint32_t address) const;
  int append_label(std::string& out, uint32_t address, int width, std::size_t* hint) const;
  std::size_t label_text(char* dst, std::size_t room, uint32_t address, int width, std::size_t* hint) const;
  void setTiny(uint32_t address, int& flag, std::size_t* hint) const;
  // Inline into the table's calls of the same names: the listing's lookups
  // cost no call more for the store.
  LabelSpan label_span(uint32_t address, std::size_t* hint) const;
  void prsyms(std::string& out) const;
  std::size_t size() const { return entries_.size(); }
  std::size_t longest_name() const { return longest_name_; }

 private:
  // A symbol: its value and where its name lies in names_. Names are kept
  // in one array rather than a string each, so that a table of many symbols
  // takes few allocations and little fresh memory.
  struct Entry {
    uint64_t name_at;
    uint32_t name_len;
    uint32_t value;
  };
  std::string_view name_of(const Entry& e) const { return {names_.data() + e.name_at, e.name_len}; }
  // An array of entries or characters that grows by realloc: a large one
  // then grows by remapping its pages, not by copying them into fresh ones,
  // so that a table of many symbols touches little new memory.
  template <class T>
  class Grown {
   public:
    Grown() = default;
    Grown(const Grown& o) {
      if (o.data_ != nullptr) append(o.data_, o.size_);
    }
    Grown(Grown&& o) noexcept : data_(o.data_), size_(o.size_), room_(o.room_) { o.data_ = nullptr, o.size_ = o.room_ = 0; }
    Grown& operator=(Grown o) noexcept {
      std::swap(data_, o.data_), std::swap(size_, o.size_), std::swap(room_, o.room_);
      return *this;
    }
    ~Grown() { std::free(data_); }
    void append(const T* p, std::size_t n);
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

   private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
  };
  // One per distinct value: the entry defined first with it, and the name a
  // lookup shows, so that a lookup finds all it needs on one cache line. A
  // name of up to inline_name characters lies in the key itself; a longer
  // one (name_len long_name) is found through the key's entry.
  static constexpr std::size_t inline_name = 20;
  static constexpr uint32_t long_name = 0xffffffff;
  struct alignas(32) Key {
    uint32_t value;
    uint32_t entry;
    uint32_t name_len = 0;  // long_name: the name is in long_names_
    char name[inline_name] = {};
  };
  bool indexed() const { return indexed_ == entries_.size(); }
  // Per key: its name cut and right-aligned to the 12 characters of the
  // listing's label column.
  static constexpr std::size_t column = SymbolTable::label_width;
  // A sorted run of the index: keys ascending by value, unique values.
  struct Run {
    std::vector<Key> keys;
    std::vector<std::array<char, column>> column_names;  // per key
    // Per piece of the values' range (from page_base, 2^page_shift
    // addresses each): its first key. About as many pieces as keys; empty
    // for small runs.
    std::vector<uint32_t> page_first;
    uint32_t page_base = 0;
    unsigned page_shift = 0;
    std::size_t find_at_or_below(uint32_t address, std::size_t* hint) const;
    void build_pages();
  };
  // A key found by a lookup: its run (null for none) and its place there.
  struct Found {
    const Run* run = nullptr;
    std::size_t key = 0;
  };
  Found find_at_or_below(uint32_t address, std::size_t* hint) const;
  Found find_in_runs(uint32_t address) const;
  LabelSpan span_in_runs(uint32_t address) const;
  static Run merged(const Run& older, const Run& newer);
  const Entry* entry_at_or_below(uint32_t address, std::size_t* hint) const;
  std::size_t label_text_any(char* dst, std::size_t room, uint32_t address, int width,
                             std::size_t* hint) const;
  std::size_t label_text_walk(char* dst, std::size_t room, uint32_t address, int width,
                              std::size_t* hint) const;
  void build_name_index() const;
  std::optional<std::size_t> find_entry(std::string_view name) const;

  Grown<Entry> entries_;  // in definition order
  Grown<char> names_;     // the names of entries_, one after another
  std::size_t longest_name_ = 0;
  std::vector<Run> runs_;    // the index: the oldest first, each more than twice the keys of the next
  std::size_t indexed_ = 0;  // entries_[0, indexed_) are in runs_
  // The index by name: runs of entry numbers sorted by name, then by
  // definition, merged as the runs_ are; 4 bytes a symbol. Made by the
  // first lookup by name after symbols were added, so that a table nobody
  // looks names up in (the tool's) has none; the lock makes that safe for
  // lookups in several threads at once. A copy makes its own.
  struct NameLock {
    std::mutex mutex;
    NameLock() = default;
    NameLock(const NameLock&) {}
    NameLock& operator=(const NameLock&) { return *this; }
  };
  mutable NameLock name_lock_;
  mutable std::vector<std::vector<uint32_t>> name_runs_;
};

template <class T>
void SymbolStore::Grown<T>::append(const T* p, std::size_t n) {
  static_assert(std::is_trivially_copyable_v<T>);
  // The first append allocates even for nothing, so that an array that has
  // been appended to has memory: a name read from it, even an empty one,
  // never has a null pointer for its characters.
  if (room_ - size_ < n || data_ == nullptr) {
    // At most half the address space, so that neither the sizes nor the
    // doubling overflow.
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / sizeof(T) / 2;
    if (n > most - size_) throw std::bad_alloc();
    const std::size_t room = std::min(most, std::max({size_ + n, room_ * 2, std::size_t{256}}));
    void* grown = std::realloc(data_, room * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    room_ = room;
  }
  if (n > 0) std::memcpy(data_ + size_, p, n * sizeof(T));
  size_ += n;
}

template class SymbolStore::Grown<SymbolStore::Entry>;
template class SymbolStore::Grown<char>;

void SymbolStore::newsym(std::string_view name, uint32_t value) {
  if (name.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("symbol name too long");
  // The name first: should the entry then fail to fit, the table is as it
  // was, with a few characters more.
  const Entry e{names_.size(), static_cast<uint32_t>(name.size()), value};
  names_.append(name.data(), name.size());
  entries_.append(&e, 1);
  longest_name_ = std::max(longest_name_, name.size());
}

namespace {

// An entry added since the index was last brought up to date: its value and
// its place. The sort works on this type of the file's own: the library
// exports what is made for the class's member types, a sort's buffer
// included.
struct Fresh {
  uint32_t value;
  uint32_t entry;
};

// An entry's place, for the sort by name.
struct Named {
  uint32_t entry;
};

// Sorts by value, stably (definition order holds among equal values): many
// entries by their values' bytes, least significant first, one pass a byte
// (a pass that all share a byte skips); a few by merging.
void sort_by_value(std::vector<Fresh>& v) {
  if (v.size() < 4096) {
    std::stable_sort(v.begin(), v.end(), [](const Fresh& a, const Fresh& b) { return a.value < b.value; });
    return;
  }
  std::vector<Fresh> out(v.size());
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (const Fresh& f : v) ++start[(f.value >> shift & 0xff) + 1];
    if (start[(v[0].value >> shift & 0xff) + 1] == v.size()) continue;
    for (std::size_t b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (const Fresh& f : v) out[start[f.value >> shift & 0xff]++] = f;
    v.swap(out);
  }
}

// "%*.*s": `name` cut to `width` characters and right-aligned in `width`.
// The one rule of a label's name wherever a width is asked for: the label
// column of the index, and the labels written for a width. Returns the end.
char* cut_to_width(char* dst, std::string_view name, std::size_t width) {
  const std::size_t len = std::min(name.size(), width);
  std::memset(dst, ' ', width - len);
  std::memcpy(dst + width - len, name.data(), len);
  return dst + width;
}

}  // namespace

// The entries added since the last call, sorted by value, make a run of
// their own (of equal values the first defined); then the last two runs are
// merged while the older holds at most twice the keys of the newer, so that
// each run holds more than twice the keys of the next. A key thus takes
// part in O(log n) merges, each of which costs O(1) for it.
void SymbolStore::build_index() {
  if (indexed_ == entries_.size()) return;
  Run run;
  {
    // Its own scope: the sorted entries are freed before the column names
    // are made, which may then reuse their memory.
    std::vector<Fresh> fresh;
    fresh.reserve(entries_.size() - indexed_);
    for (std::size_t i = indexed_; i < entries_.size(); ++i)
      fresh.push_back(Fresh{entries_[i].value, static_cast<uint32_t>(i)});
    sort_by_value(fresh);
    run.keys.reserve(fresh.size());
    for (const Fresh& f : fresh) {
      if (!run.keys.empty() && run.keys.back().value == f.value) continue;
      Key k;
      k.value = f.value;
      k.entry = f.entry;
      run.keys.push_back(k);
    }
  }
  const std::size_t n = run.keys.size();
  run.column_names.resize(n);
  // The keys visit the entries in value order, which may be any order: the
  // entry sixteen keys ahead, and the characters of the one eight keys
  // ahead, are fetched toward the cache meanwhile.
  constexpr std::size_t entry_ahead = 16;
  constexpr std::size_t name_ahead = 8;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + entry_ahead < n) __builtin_prefetch(&entries_[run.keys[k + entry_ahead].entry]);
    if (k + name_ahead < n) __builtin_prefetch(names_.data() + entries_[run.keys[k + name_ahead].entry].name_at);
    Key& key = run.keys[k];
    const std::string_view name = name_of(entries_[key.entry]);
    if (name.size() <= inline_name) {
      key.name_len = static_cast<uint32_t>(name.size());
      std::memcpy(key.name, name.data(), name.size());
    } else {
      key.name_len = long_name;
    }
    cut_to_width(run.column_names[k].data(), name, column);
  }
  indexed_ = entries_.size();
  runs_.push_back(std::move(run));
  while (runs_.size() >= 2 && runs_[runs_.size() - 2].keys.size() <= 2 * runs_.back().keys.size()) {
    Run both = merged(runs_[runs_.size() - 2], runs_.back());
    runs_.pop_back();
    runs_.back() = std::move(both);
  }
  runs_.back().build_pages();
}

// The entries added since the name index was last brought up to date make
// a run sorted by name (of equal names in definition order); runs of about
// the same size are merged as the value runs are, so that each entry takes
// part in O(log n) merges.
void SymbolStore::build_name_index() const {
  std::size_t in_names = 0;
  for (const auto& run : name_runs_) in_names += run.size();
  if (in_names == entries_.size()) return;
  const auto by_name = [this](uint32_t a, uint32_t b) { return name_of(entries_[a]) < name_of(entries_[b]); };
  std::vector<uint32_t> run;
  {
    // Sorted as a type of the file's own, as the values are (see Fresh).
    std::vector<Named> sorted(entries_.size() - in_names);
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i].entry = static_cast<uint32_t>(in_names + i);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Named& a, const Named& b) { return by_name(a.entry, b.entry); });
    run.reserve(sorted.size());
    for (const Named& n : sorted) run.push_back(n.entry);
  }
  name_runs_.push_back(std::move(run));
  while (name_runs_.size() >= 2 && name_runs_[name_runs_.size() - 2].size() <= 2 * name_runs_.back().size()) {
    const auto& older = name_runs_[name_runs_.size() - 2];
    const auto& newer = name_runs_.back();
    std::vector<uint32_t> both(older.size() + newer.size());
    // Of equal names the older run's entries come first: they were defined
    // first.
    std::merge(older.begin(), older.end(), newer.begin(), newer.end(), both.begin(), by_name);
    name_runs_.pop_back();
    name_runs_.back() = std::move(both);
  }
}

SymbolStore::Symbol SymbolStore::symbol(std::size_t i) const {
  const Entry& e = entries_[i];
  return Symbol{e.value, name_of(e)};
}

// The first defined entry of this name: the earliest of the first match of
// each name run, else the first among the entries not yet in them.
std::optional<std::size_t> SymbolStore::find_entry(std::string_view name) const {
  const std::lock_guard<std::mutex> hold(name_lock_.mutex);
  try {
    build_name_index();
  } catch (const std::bad_alloc&) {
    // No memory for the index: the symbols it misses are walked.
  }
  std::optional<std::size_t> best;
  std::size_t in_names = 0;
  for (const auto& run : name_runs_) {
    in_names += run.size();
    auto it = std::lower_bound(run.begin(), run.end(), name,
                               [this](uint32_t e, std::string_view n) { return name_of(entries_[e]) < n; });
    if (it != run.end() && name_of(entries_[*it]) == name && (!best || *it < *best)) best = *it;
  }
  if (best) return best;
  for (std::size_t i = in_names; i < entries_.size(); ++i)
    if (name_of(entries_[i]) == name) return i;
  return std::nullopt;
}

std::optional<SymbolStore::Symbol> SymbolStore::find(std::string_view name) const {
  const auto i = find_entry(name);
  if (!i) return std::nullopt;
  return symbol(*i);
}

std::optional<SymbolStore::Symbol> SymbolStore::at_or_below(uint32_t address) const {
  if (entries_.empty()) return std::nullopt;
  const Entry* e = entry_at_or_below(address, nullptr);
  if (e == nullptr) return std::nullopt;
  return Symbol{e->value, name_of(*e)};
}

// The keys of two runs in one, ascending; of equal values the key of the
// entry defined first, which is the older run's.
SymbolStore::Run SymbolStore::merged(const Run& older, const Run& newer) {
  Run out;
  const std::size_t na = older.keys.size();
  const std::size_t nb = newer.keys.size();
  out.keys.reserve(na + nb);
  out.column_names.reserve(na + nb);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < na || j < nb) {
    const bool take_older = j == nb || (i < na && older.keys[i].value <= newer.keys[j].value);
    const Run& from = take_older ? older : newer;
    std::size_t& at = take_older ? i : j;
    // Of equal values the older key comes first; the newer one is dropped.
    if (out.keys.empty() || out.keys.back().value != from.keys[at].value) {
      out.keys.push_back(from.keys[at]);
      out.column_names.push_back(from.column_names[at]);
    }
    ++at;
  }
  return out;
}

// First key of every piece of the values' range, so that a lookup searches
// only the keys of its own piece: the pieces are as small as they can be
// while there are no more of them than keys.
void SymbolStore::Run::build_pages() {
  const std::size_t n = keys.size();
  page_first.clear();
  if (n <= 16) return;
  page_base = keys.front().value;
  const uint32_t spread = keys.back().value - page_base;
  page_shift = 0;
  while ((spread >> page_shift) >= n) ++page_shift;
  const std::size_t pages = std::size_t{spread >> page_shift} + 1;
  page_first.assign(pages + 1, 0);
  std::size_t k = 0;
  for (std::size_t p = 0; p < pages; ++p) {
    while (k < n && ((keys[k].value - page_base) >> page_shift) < p) ++k;
    page_first[p] = static_cast<uint32_t>(k);
  }
  page_first[pages] = static_cast<uint32_t>(n);
}

// Index of the key with the greatest value at or below `address`, or
// keys.size() when there is none.
inline std::size_t SymbolStore::Run::find_at_or_below(uint32_t address, std::size_t* hint) const {
  const std::size_t n = keys.size();
  if (hint != nullptr) {
    // Ascending addresses mostly stay with the same key or move to the next.
    const std::size_t h = *hint;
    if (h < n && keys[h].value <= address) {
      if (h + 1 == n || keys[h + 1].value > address) return h;
      if (h + 2 == n || keys[h + 2].value > address) {
        *hint = h + 1;
        return h + 1;
      }
    }
  }
  if (n == 0 || address < keys[0].value) return n;
  std::size_t f = 0;  // the keys [f, l) hold the answer, or it is f - 1
  std::size_t l = n;
  if (!page_first.empty()) {
    // Keys of earlier pieces all lie below the address, those of later
    // ones above it: the answer is a key of this piece or the last key
    // before it. An address past the last piece is taken as in it, whose
    // keys then all lie below it: no branch on whether it lies past the
    // last key, which depends on the code listed.
    const std::size_t last_page = page_first.size() - 2;
    const std::size_t page = std::min<std::size_t>((address - page_base) >> page_shift, last_page);
    f = page_first[page];
    l = page_first[page + 1];
  }
  std::size_t found;
  if (l - f <= 4) {
    // Most pieces hold a key or two, and which of them lie at or below
    // the address is as good as random: they are counted without a
    // branch. The reads stay inside the run.
    std::size_t below = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t k = std::min(f + i, n - 1);
      below += static_cast<std::size_t>(f + i < l) & static_cast<std::size_t>(keys[k].value <= address);
    }
    // With no key of the piece at or below it, the answer is the last key
    // before the piece; that is key 0 or later, as key 0 lies at or below
    // the address.
    found = f + below - 1;
  } else {
    // Key 0 lies at or below the address: the bound is past it.
    auto it = std::upper_bound(keys.begin() + static_cast<std::ptrdiff_t>(f),
                               keys.begin() + static_cast<std::ptrdiff_t>(l), address,
                               [](uint32_t a, const Key& k) { return a < k.value; });
    found = static_cast<std::size_t>(it - keys.begin()) - 1;
  }
  if (hint != nullptr) *hint = found;
  return found;
}

// The key with the greatest value at or below `address`, of equal values
// the one defined first. Only for an index that is up to date. A table of
// one run keeps the cursor in `hint`; one of several searches each run.
inline SymbolStore::Found SymbolStore::find_at_or_below(uint32_t address, std::size_t* hint) const {
  if (runs_.size() == 1) {
    const Run& run = runs_.front();
    const std::size_t k = run.find_at_or_below(address, hint);
    return k == run.keys.size() ? Found{} : Found{&run, k};
  }
  return find_in_runs(address);
}

[[gnu::noinline]] SymbolStore::Found SymbolStore::find_in_runs(uint32_t address) const {
  Found best;
  for (const Run& run : runs_) {
    const std::size_t k = run.find_at_or_below(address, nullptr);
    if (k == run.keys.size()) continue;
    const Key& key = run.keys[k];
    if (best.run == nullptr) {
      best = Found{&run, k};
      continue;
    }
    const Key& other = best.run->keys[best.key];
    if (key.value > other.value || (key.value == other.value && key.entry < other.entry)) best = Found{&run, k};
  }
  return best;
}

// The entry with the greatest value at or below `address`, the earliest
// defined of equal values, or null: through the index when it is up to date,
// else by a walk of the table.
const SymbolStore::Entry* SymbolStore::entry_at_or_below(uint32_t address, std::size_t* hint) const {
  if (indexed()) {
    const Found f = find_at_or_below(address, hint);
    return f.run == nullptr ? nullptr : &entries_[f.run->keys[f.key].entry];
  }
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    if (e.value <= address && (best == nullptr || e.value > best->value)) best = &e;
  }
  return best;
}

[[gnu::always_inline]] inline SymbolStore::LabelSpan SymbolStore::label_span(uint32_t address, std::size_t* hint) const {
  LabelSpan span;
  if (!indexed() || runs_.empty()) {
    span.end = uint64_t{1} << 32;
    return span;
  }
  if (runs_.size() > 1) return span_in_runs(address);
  const Run& run = runs_.front();
  const std::size_t k = run.find_at_or_below(address, hint);
  if (k == run.keys.size()) {
    span.end = run.keys[0].value;  // below the first symbol
    return span;
  }
  span.value = run.keys[k].value;
  span.end = k + 1 < run.keys.size() ? uint64_t{run.keys[k + 1].value} : uint64_t{1} << 32;
  span.column = run.column_names[k].data();
  return span;
}

// label_span over several runs: the label from the key found, the end from
// the least value above the address in any run.
SymbolStore::LabelSpan SymbolStore::span_in_runs(uint32_t address) const {
  LabelSpan span;
  span.end = uint64_t{1} << 32;
  const Found f = find_in_runs(address);
  for (const Run& run : runs_) {
    const std::size_t k = run.find_at_or_below(address, nullptr);
    const std::size_t above = k == run.keys.size() ? 0 : k + 1;
    if (above < run.keys.size()) span.end = std::min<uint64_t>(span.end, run.keys[above].value);
  }
  if (f.run != nullptr) {
    span.value = f.run->keys[f.key].value;
    span.column = f.run->column_names[f.key].data();
  }
  return span;
}

namespace {

// Copies the name of `len` characters (at most the 20 that a key holds)
// from the key at `src` to `dst`, where the label has room for len + 11
// characters (the name and the longest offset): in blocks of 16 or 8, the
// second one ending with the name. That writes at most 11 characters past
// the name, which the offset then overwrites, and reads only the key's
// characters.
inline void copy_inline_name(char* dst, const char* src, std::size_t len) {
  if (len >= 5) {
    std::memcpy(dst, src, 16);
    const std::size_t tail = len > 16 ? len - 16 : 0;
    std::memcpy(dst + tail, src + tail, 16);
  } else {
    std::memcpy(dst, src, 8);
  }
}

}  // namespace

[[gnu::always_inline]] inline std::size_t SymbolStore::label_text(char* dst, std::size_t room, uint32_t address, int width,
                                    std::size_t* hint) const {
  // The labels of branch and jump targets, the most frequent lookups: the
  // whole name, from the key. Everything else in a call of its own, so
  // that this path stays short.
  if (width <= 0 && indexed()) {
    const Found f = find_at_or_below(address, hint);
    if (f.run == nullptr) return 0;
    const Key& key = f.run->keys[f.key];
    const std::size_t len = key.name_len;  // long_name lies above inline_name
    if (len <= inline_name && len + 11 <= room) {
      copy_inline_name(dst, key.name, len);
      return static_cast<std::size_t>(text::label_offset(dst + len, address - key.value) - dst);
    }
  }
  return label_text_any(dst, room, address, width, hint);
}

[[gnu::noinline]] std::size_t SymbolStore::label_text_any(char* dst, std::size_t room, uint32_t address, int width,
                                                          std::size_t* hint) const {
  if (!indexed()) return label_text_walk(dst, room, address, width, hint);
  const Found f = find_at_or_below(address, hint);
  if (f.run == nullptr) return 0;
  const Key& key = f.run->keys[f.key];
  const uint32_t offset = address - key.value;
  if (width == static_cast<int>(column)) {
    // The label column: the name is ready.
    if (column + 11 > room) return no_room;
    std::memcpy(dst, f.run->column_names[f.key].data(), column);
    return static_cast<std::size_t>(text::label_offset(dst + column, offset) - dst);
  }
  const bool in_key = key.name_len != long_name;
  std::size_t len = key.name_len;
  const char* name = key.name;
  if (!in_key) {
    const std::string_view whole = name_of(entries_[key.entry]);
    name = whole.data();
    len = whole.size();
  }
  if (width <= 0) {
    // The whole name: the labels of branch and jump targets.
    if (len + 11 > room) return no_room;
    if (in_key)
      copy_inline_name(dst, name, len);
    else
      std::memcpy(dst, name, len);
    return static_cast<std::size_t>(text::label_offset(dst + len, offset) - dst);
  }
  const auto w = static_cast<std::size_t>(width);
  if (w + 11 > room) return no_room;
  return static_cast<std::size_t>(text::label_offset(cut_to_width(dst, {name, len}, w), offset) - dst);
}

// label_text for a table whose index is not up to date: a walk of the table.
std::size_t SymbolStore::label_text_walk(char* dst, std::size_t room, uint32_t address, int width,
                                         std::size_t* hint) const {
  const Entry* found = entry_at_or_below(address, hint);
  if (found == nullptr) return 0;
  const Entry& e = *found;
  // The name: whole, or cut to the width asked for.
  const std::string_view name = name_of(e);
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : name.size();
  if (w + 11 > room) return no_room;
  return static_cast<std::size_t>(text::label_offset(cut_to_width(dst, name, w), address - e.value) - dst);
}

int SymbolStore::append_label(std::string& out, uint32_t address, int width,
                              std::size_t* hint) const {
  char buf[128];
  std::size_t n = label_text(buf, sizeof buf, address, width, hint);
  if (n == 0) return 0;
  if (n == no_room) {
    // A long name: room for it at the end of `out`.
    const Entry& e = *entry_at_or_below(address, hint);
    const std::size_t at = out.size();
    out.resize(at + e.name_len + static_cast<std::size_t>(std::max(width, 0)) + 11);
    n = label_text(out.data() + at, out.size() - at, address, width, hint);
    out.resize(at + n);
    return 1;
  }
  out.append(buf, n);
  return 1;
}

void SymbolStore::setTiny(uint32_t address, int& flag, std::size_t* hint) const {
  if ((address & 1) != 0 || entries_.empty()) return;
  // The table walks from the highest value down, so a symbol at address + 1
  // (MIPS16) is met before one at address (MIPS32): the symbol at or below
  // address + 1 tells both.
  uint32_t value;
  if (indexed()) {
    const Found f = find_at_or_below(address + 1, hint);
    if (f.run == nullptr) return;
    value = f.run->keys[f.key].value;
  } else {
    const Entry* e = entry_at_or_below(address + 1, hint);
    if (e == nullptr) return;
    value = e->value;
  }
  SymbolTable::apply_mode(address, value, flag);
}

void SymbolStore::prsyms(std::string& out) const {
  std::vector<uint32_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return entries_[a].value > entries_[b].value;
  });
  for (uint32_t i : order) {
    char buf[9];
    text::hex8(buf, entries_[i].value);
    out.append(buf, 8);
    out.push_back(' ');
    out.append(name_of(entries_[i]));
    out.push_back('\n');
  }
}

// The table: the counts it keeps for the listing, and calls handed to its
// store. A table with no store yet has no symbols.
SymbolTable::SymbolTable() noexcept = default;
SymbolTable::~SymbolTable() = default;
SymbolTable::SymbolTable(SymbolTable&& other) noexcept
    : store_(std::move(other.store_)), size_(other.size_), indexed_(other.indexed_),
      longest_name_(other.longest_name_) {
  other.size_ = other.indexed_ = other.longest_name_ = 0;
}
SymbolTable& SymbolTable::operator=(SymbolTable&& other) noexcept {
  if (this != &other) {
    store_ = std::move(other.store_);
    size_ = other.size_, indexed_ = other.indexed_, longest_name_ = other.longest_name_;
    other.size_ = other.indexed_ = other.longest_name_ = 0;
  }
  return *this;
}
SymbolTable::SymbolTable(const SymbolTable& other)
    : store_(other.store_ ? std::make_unique<SymbolStore>(*other.store_) : nullptr), size_(other.size_),
      indexed_(other.indexed_), longest_name_(other.longest_name_) {}
SymbolTable& SymbolTable::operator=(const SymbolTable& other) {
  if (this != &other) *this = SymbolTable(other);
  return *this;
}

SymbolStore& SymbolTable::store() {
  if (!store_) store_ = std::make_unique<SymbolStore>();
  return *store_;
}

int SymbolTable::newsym(std::string_view name, uint32_t value) {
  SymbolStore& s = store();
  s.newsym(name, value);
  size_ = s.size();
  longest_name_ = s.longest_name();
  return 1;
}

void SymbolTable::build_index() {
  if (!store_ || indexed_ == size_) return;
  store_->build_index();
  indexed_ = size_;
}

SymbolTable::Symbol SymbolTable::symbol(std::size_t i) const { return store_->symbol(i); }

std::optional<SymbolTable::Symbol> SymbolTable::find(std::string_view name) const {
  if (!store_) return std::nullopt;
  return store_->find(name);
}

std::optional<SymbolTable::Symbol> SymbolTable::at_or_below(uint32_t address) const {
  if (!store_) return std::nullopt;
  return store_->at_or_below(address);
}

std::string SymbolTable::label_of(uint32_t address, int width) const {
  std::string out;
  if (store_) store_->append_label(out, address, width, nullptr);
  return out;
}

int SymbolTable::adr2symoff(std::string& out, uint32_t address, int width) const {
  if (!store_ || size_ == 0) return 0;
  out.clear();
  return store_->append_label(out, address, width, nullptr);
}

int SymbolTable::append_label(std::string& out, uint32_t address, int width, std::size_t* hint) const {
  return store_ ? store_->append_label(out, address, width, hint) : 0;
}

std::size_t SymbolTable::label_text(char* dst, std::size_t room, uint32_t address, int width,
                                    std::size_t* hint) const {
  return store_ ? store_->label_text(dst, room, address, width, hint) : 0;
}

void SymbolTable::setTiny(uint32_t address, int& flag, std::size_t* hint) const {
  if (store_) store_->setTiny(address, flag, hint);
}

SymbolTable::LabelSpan SymbolTable::label_span(uint32_t address, std::size_t* hint) const {
  if (!store_) {
    LabelSpan span;
    span.end = uint64_t{1} << 32;
    return span;
  }
  return store_->label_span(address, hint);
}

void SymbolTable::prsyms(std::string& out) const {
  if (store_) store_->prsyms(out);
}

std::string* strccat(std::string* text, char c) {
  if (text == nullptr) return nullptr;
  text->push_back(c);
  return text;
}

}  // namespace morvel
