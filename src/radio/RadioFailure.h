#pragma once

// The radio's one error: a user-facing sentence, already localized, shown as it
// stands. It carries no reason, recovery suggestion or help anchor.

#include <stdexcept>
#include <string>

namespace velorama {

class RadioFailure : public std::runtime_error {
public:
    static RadioFailure message(const std::string& sentence) { return RadioFailure(sentence); }
    const char* sentence() const noexcept { return what(); }

private:
    explicit RadioFailure(const std::string& sentence) : std::runtime_error(sentence) {}
};

} // namespace velorama
