#pragma once

#include <clocale>
#include <string>

namespace test_support {

// Puts LC_NUMERIC back as it was when the guard was made, however the test ends (a failed
// assertion returns early), so that no test leaves the next one in another locale.
class NumericLocaleGuard {
  public:
    NumericLocaleGuard() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {}
    ~NumericLocaleGuard() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    NumericLocaleGuard(const NumericLocaleGuard&) = delete;
    NumericLocaleGuard& operator=(const NumericLocaleGuard&) = delete;
    NumericLocaleGuard(NumericLocaleGuard&&) = delete;
    NumericLocaleGuard& operator=(NumericLocaleGuard&&) = delete;

    // Switches LC_NUMERIC; false, with nothing changed, when the locale is not installed.
    [[nodiscard]] bool set(const char* locale) const {
        return std::setlocale(LC_NUMERIC, locale) != nullptr;
    }

  private:
    std::string saved_;
};

}  // namespace test_support
