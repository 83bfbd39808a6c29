// The inert form of a control code point: what the terminal is shown in its place.
#include "text/text.h"

size_t om_text_inert_form(const char* text, size_t left, char form[4], size_t* form_len) {
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  if (u[0] < 0x20 || u[0] == 0x7f) {  // C0 and DEL in caret form: ^@ to ^_, and ^?
    form[0] = '^';
    form[1] = static_cast<char>(u[0] ^ 0x40);
    *form_len = 2;
    return 1;
  }
  if (u[0] == 0xc2 && left >= 2 && u[1] >= 0x80 && u[1] <= 0x9f) {  // C1, as UTF-8: <80> to <9F>
    static constexpr char hex[] = "0123456789ABCDEF";
    form[0] = '<';
    form[1] = hex[u[1] >> 4];
    form[2] = hex[u[1] & 0xf];
    form[3] = '>';
    *form_len = 4;
    return 2;
  }
  return 0;
}
