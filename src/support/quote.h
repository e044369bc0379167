// The system's quoting rule for values shown in messages and texts (%q):
// double quotes around; \" and \\; \a \b \f \n \r \t \v; \xHH for other
// controls, DEL and each byte that is not valid UTF-8; \uHHHH or \UHHHHHHHH
// for other non-printable characters; everything else as it stands.
#pragma once

#include <string>
#include <string_view>

namespace tavrine {

std::string quote(std::string_view text);
void appendQuoted(std::string& out, std::string_view text);

}  // namespace tavrine
