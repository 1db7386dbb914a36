#pragma once

// The value text of the inspector's slider rows: a value within 0.005 of a
// whole number reads as that whole number ("12", "-3", never "-0"); any other
// reads with two fraction digits in the current locale's way of writing
// numbers ("12.01", "12,01", "1,234.50"), then the suffix with no space.
// The locale is read at every call, so a change of locale shows at once; the
// number formatter is made once per locale. Main thread (the formatter is the
// calling thread's own).

#include <string>
#include <string_view>

namespace velorama::editor {

class EditorValueText {
public:
    // The text, valid until the next call on this object. Allocates nothing
    // once the locale's formatter is made.
    std::string_view operator()(double value, std::string_view suffix = {});

private:
    char buffer_[128];
};

std::string editorValueText(double value, std::string_view suffix = {});

} // namespace velorama::editor
