#include "driver/convert.h"
namespace morvel {
Session::Session(const Options& options, Output& o, Output& so, Output& e)
    : opt(options), out(o), srec_out(so), err(e), fast(o, options.cflag != 0),
      srec(so, options.datasize), decl(o, options.cname, options.aname) {
  dis.symbols = &symtab;
}
void dofile(Session&, int, std::string_view) {}
void word_swap(uint32_t&) {}
void byte_swap(uint16_t&) {}
void putw(uint32_t, Output&) {}
void col2only(std::string&) {}
}  // namespace morvel
