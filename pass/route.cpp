// SPDX-License-Identifier: MIT
#include "pass/route.h"

namespace morvel {

Form output_form(const ConvertOptions& opt) {
  if (opt.srecords) return Form::srecords;
  if (opt.fast) return Form::fast;
  if (opt.c_name || opt.asm_name) return Form::declarations;
  if (opt.binary) return Form::binary;
  if (opt.dump) return Form::dump;
  if (opt.ocm) return Form::ocm;
  return Form::listing;
}

Route choose_route(const ConvertOptions& opt) {
  Route r;
  r.form = output_form(opt);
  r.fast_stream = opt.fast;
  r.fast = FastOptions{opt.fast_dmark, opt.fast_checksums, r.form == Form::fast};
  r.declarations = opt.c_name || opt.asm_name;
  r.decl = DeclarationOptions{opt.c_name, opt.asm_name, r.form == Form::declarations};
  r.datasize = opt.srecord_data_bytes;
  r.order = WordOptions{opt.little_endian};
  r.listing = ListingOptions{opt.little_endian, r.form == Form::ocm, opt.threads};
  // S4 entries go to the fast stream under -f, else to the lines of -n, else
  // to the symbol table of the listing.
  r.symbol_lines = opt.dump && !opt.fast;
  r.entry_message = !opt.fast && !opt.asm_name;
  // The binary image and the declarations have no gaps: the one place this
  // is decided.
  r.bytefill = opt.binary || opt.c_name || opt.asm_name;
  r.offset = opt.offset;
  return r;
}

}  // namespace morvel
