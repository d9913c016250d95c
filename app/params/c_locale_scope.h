// The setup text is a file format: its numbers are written and read in the C locale, whatever
// locale the process runs in. While an object of this class lives, the calling thread formats
// and parses numbers in the C locale.
#pragma once

#include <clocale>
#include <locale.h>

namespace tpxm {

class CLocaleScope {
 public:
  CLocaleScope() {
    c_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c_ != static_cast<locale_t>(0)) old_ = uselocale(c_);
  }
  ~CLocaleScope() {
    if (c_ == static_cast<locale_t>(0)) return;
    uselocale(old_);
    freelocale(c_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t c_ = static_cast<locale_t>(0);
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace tpxm
