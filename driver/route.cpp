// SPDX-License-Identifier: MIT
#include "driver/route.h"

namespace morvel {

Form output_form(const Options& opt) {
  if (opt.gensrecs) return Form::srecords;
  if (opt.fastmode) return Form::fast;
  if (opt.cname || opt.aname) return Form::declarations;
  if (opt.binary) return Form::binary;
  if (opt.nodisasm) return Form::dump;
  if (opt.mflag) return Form::ocm;
  return Form::listing;
}

Route choose_route(const Options& opt) {
  Route r;
  r.form = output_form(opt);
  r.fast_stream = opt.fastmode;
  r.fast = FastSettings{opt.Dflag, opt.cflag, r.form == Form::fast};
  r.declarations = opt.cname || opt.aname;
  r.decl = DeclSettings{opt.cname, opt.aname, r.form == Form::declarations};
  r.datasize = opt.datasize;
  r.order = ByteOrder{opt.little};
  r.listing = ListingSettings{r.order, r.form == Form::ocm, opt.threads};
  r.listing.isa = opt.isa;
  // S4 entries go to the fast stream under -f, else to the lines of -n, else
  // to the symbol table of the listing.
  r.symbol_lines = opt.nodisasm && !opt.fastmode;
  r.entry_message = !opt.fastmode && !opt.aname;
  r.bytefill = opt.bytefill;
  r.offset = opt.Toffs;
  return r;
}

}  // namespace morvel
