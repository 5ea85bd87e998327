// SPDX-License-Identifier: MIT
// morvel-list --html: the text listing as one HTML page whose branch, jump
// and call targets are links (the library's listing page). The walk writes
// the text form's lines, each after a small record of what the line is
// (make_html_form); write_html reads them back and writes the page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "list/listing.h"
#include "text/output.h"

namespace morvel::list {

// The lines of the text form, each after its record.
std::unique_ptr<Form> make_html_form(const ListSettings& settings);

// The page of `marked` (what the form of make_html_form wrote) to `out`.
// False when `marked` is not such text or a write failed.
bool write_html(Output& out, std::string_view marked, std::string_view title);

// Lists the programs as list_programs does with the form of
// make_html_form, into a temporary file, and writes their page to `fd`.
// False as list_programs; a temporary file that cannot be made or read
// back is said on `err`.
bool list_html(const std::vector<Program>& programs, const ListSettings& settings, const Form& form, int fd,
               std::string_view title, Output& err, bool& write_failed);

}  // namespace morvel::list
