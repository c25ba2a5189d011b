#include "plugin/message_code.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace kor {

MessageCode ParseMessageCode(const char* text) noexcept {
  MessageCode code;
  if (!text || text[0] != '#') return code;
  int kind = std::toupper(static_cast<unsigned char>(text[1]));
  if (kind != 'W' && kind != 'E') return code;
  code.has_code = true;
  code.warning = kind == 'W';
  long id = std::strtol(text + 2, nullptr, 10);
  // A number beyond the table's range names no entry.
  code.id = id < 0 || id > 65535 ? -1 : int32_t(id);
  return code;
}

}  // namespace kor
